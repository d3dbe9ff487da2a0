// What a database restart or hang does to one server on the suite's PostgreSQL: nobody pays
// for a restart once it is over, a hung store gets users the server-error reply within the
// deadline instead of silence, the health check and the metrics say so, and a server started
// without its store exits for its service manager to start it again.

#include "fresh_store.h"
#include "server/회원규칙.h"
#include "support/postgres.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/metrics_client.h"
#include "tests/support/wait.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace {

// n launchers log in as kim at the same moment, each on its own connection; their results.
QStringList loginRound(quint16 port, int n) {
    QStringList results;
    results.resize(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            FrameClient c(port);
            c.send(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")));
            const auto r = c.receive(10'000);
            results[i] = r ? r->value(QStringLiteral("결과")) : QStringLiteral("(no reply)");
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return results;
}

QString ask(FrameClient& c, const QString& code, const QString& body, int timeoutMs) {
    c.send(code, body);
    const auto r = c.receive(timeoutMs);
    return r ? r->value(QStringLiteral("결과")) : QStringLiteral("(no reply)");
}

class StoreFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"),
                            QStringLiteral("add"), QStringLiteral("kim")},
                           "secret-kim\n")
                      .exitCode,
                  0);
    }
    void TearDown() override {
        if (HasFailure() && server) {
            std::printf("--- dorvan-memberd's log ---\n%s\n", qPrintable(server->logText()));
        }
    }
    void startServer(const QStringList& extra) {
        server = std::make_unique<MemberdProcess>(QStringList{QStringLiteral("--db"), db,
                                                              QStringLiteral("--metrics"),
                                                              QStringLiteral("127.0.0.1:0")} +
                                                  extra);
        metrics = metricsPort(*server);
        ASSERT_NE(metrics, 0);
    }

    PostgresInstance& pg = testPostgres();
    QString db = freshStore();
    std::unique_ptr<MemberdProcess> server;
    quint16 metrics = 0;
};

TEST_F(StoreFaults, AfterARestartEveryLoginSucceeds) {
    constexpr int kWorkers = 3;
    startServer({QStringLiteral("--workers"), QString::number(kWorkers)});
    // Twice as many logins at once as workers: every worker takes one, so every worker has a
    // connection open when the database goes away under it.
    for (const QString& r : loginRound(server->port(), 2 * kWorkers)) {
        ASSERT_EQ(r, 결과문::성공);
    }
    pg.restart();
    ASSERT_TRUE(waitUntil([&] { return healthStatus(metrics) == 200; }));
    // Straight away, before an idle worker would have checked its connection by itself.
    for (const QString& r : loginRound(server->port(), 2 * kWorkers)) {
        EXPECT_EQ(r, 결과문::성공);
    }
    EXPECT_FALSE(server->logText().contains(QStringLiteral("login failed")));
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(StoreFaults, AHungStoreGetsUsersTheServerErrorWithinTheDeadline) {
    // Sign-ups per minute low, to show that failed ones do not use them up.
    startServer({QStringLiteral("--store-timeout"), QStringLiteral("1"),
                 QStringLiteral("--workers"), QStringLiteral("2"),
                 QStringLiteral("--signups-per-minute"), QStringLiteral("2")});
    FrameClient launcher(server->port());
    ASSERT_EQ(ask(launcher, 코드_로그인,
                  loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")), 10'000),
              결과문::성공);
    EXPECT_EQ(healthStatus(metrics), 200);
    {
        PausedPostgres hung(pg);
        // The first login meets the hang: it is cut off at the deadline (1 s, and the
        // database's own statement timeout cannot fire while it does not run), well before
        // the launcher gives up after 3 s.
        EXPECT_EQ(ask(launcher, 코드_로그인,
                      loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")), 2'900),
                  결과문::서버오류);
        EXPECT_TRUE(waitUntil([&] { return healthStatus(metrics) == 503; }));
        const QByteArray down = scrapeMetrics(metrics);
        EXPECT_EQ(metricSample(down, QStringLiteral("dorvan_store_up")), 0) << down.constData();
        EXPECT_GE(metricSample(down, QStringLiteral("dorvan_store_errors_total")), 1);

        // Known down, the server answers at once: a burst is answered in full and nothing
        // queues behind the hung store.
        QByteArray burst;
        for (int i = 0; i < 20; ++i) {
            burst += 전송프레임(코드_로그인,
                                loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")));
        }
        launcher.sendRaw(burst);
        for (int i = 0; i < 20; ++i) {
            const auto r = launcher.receive(2'900);
            ASSERT_TRUE(r) << "login " << i << " of the burst";
            EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::서버오류);
        }
        EXPECT_EQ(metricSample(scrapeMetrics(metrics), QStringLiteral("dorvan_hash_jobs_queued")),
                  0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(
                ask(launcher, 코드_회원가입, signupBody(QStringLiteral("새%1").arg(i)), 2'900),
                결과문::서버오류);
        }
    }
    EXPECT_TRUE(waitUntil([&] { return healthStatus(metrics) == 200; }));
    EXPECT_EQ(ask(launcher, 코드_로그인,
                  loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")), 10'000),
              결과문::성공);
    // The three that failed did not count against the two a minute.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ask(launcher, 코드_회원가입, signupBody(QStringLiteral("새%1").arg(i)), 10'000),
                  결과문::성공);
    }
    const QByteArray up = scrapeMetrics(metrics);
    EXPECT_EQ(metricSample(up, QStringLiteral("dorvan_store_up")), 1);
    EXPECT_GT(metricSample(up, QStringLiteral("dorvan_store_last_success_timestamp_seconds")),
              double(QDateTime::currentSecsSinceEpoch() - 60));
    EXPECT_GT(metricSample(up, QStringLiteral("dorvan_store_call_duration_seconds_count")), 0);

    ASSERT_EQ(server->stop(), 0);
    const QString log = server->logText();
    // One line down, one line back, however many requests met the outage.
    EXPECT_EQ(log.count(QStringLiteral("store unreachable or slow")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("store reachable again")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("sign-up failed id=\"새2\"")));
}

// The test's own connection to the server's database, for what no program of ours does.
class RawDatabase {
public:
    explicit RawDatabase(const QString& url) {
        const QUrl u(url);
        const QUrlQuery q(u);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
        db_.setHostName(q.queryItemValue(QStringLiteral("host")));
        db_.setUserName(q.queryItemValue(QStringLiteral("user")));
        db_.setDatabaseName(u.path().mid(1));
        EXPECT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    }
    ~RawDatabase() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    // The first column of the first row; empty when there is none.
    QString run(const QString& sql) {
        QSqlQuery q(db_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toString() : QString();
    }

private:
    QSqlDatabase db_;
};

// Polls the health check for a while; every status other than 200 it answered.
QList<int> healthFor(quint16 metrics, std::chrono::milliseconds span) {
    QList<int> bad;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        if (const int status = healthStatus(metrics); status != 200) {
            bad << status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bad;
}

// The once-a-minute clean-up meets a table another session holds: its statement runs past
// the request deadline and its own limit. That says the clean-up is slow, not that the
// store is gone: the balancer must keep seeing a healthy server.
TEST_F(StoreFaults, AHousekeepingStatementPastItsLimitIsLoggedAndTheStoreStaysUp) {
    RawDatabase raw(db);
    raw.run(QStringLiteral("INSERT INTO login_failures VALUES ('lee', 1, 0, 0)"));
    raw.run(QStringLiteral("BEGIN"));
    raw.run(QStringLiteral("LOCK TABLE login_failures IN EXCLUSIVE MODE"));
    startServer({QStringLiteral("--store-timeout"), QStringLiteral("1"),
                 QStringLiteral("--housekeeping-timeout"), QStringLiteral("2")});
    // The first round starts a second after the start and gives up two seconds later.
    EXPECT_EQ(healthFor(metrics, std::chrono::milliseconds(4'500)), QList<int>{});
    raw.run(QStringLiteral("COMMIT"));
    ASSERT_TRUE(server->waitForLog(QStringLiteral("housekeeping: expired failed-login counters")));
    FrameClient launcher(server->port());
    EXPECT_EQ(ask(launcher, 코드_로그인,
                  loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")), 10'000),
              결과문::성공);
    EXPECT_EQ(metricSample(scrapeMetrics(metrics), QStringLiteral("dorvan_store_up")), 1);
    ASSERT_EQ(server->stop(), 0);
    const QString log = server->logText();
    EXPECT_FALSE(log.contains(QStringLiteral("store unreachable or slow")));
    EXPECT_EQ(log.count(QStringLiteral("housekeeping: expired failed-login counters")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("ran past its 2 s limit")));
}

// A clean-up round far longer than a request may take: every old record costs the database
// 10 ms to delete. The round goes through in batches, the store stays up, and a login that
// arrives meanwhile, whose own history the round is clearing, is answered, not held up.
TEST_F(StoreFaults, ALoginDuringALongHousekeepingRoundIsAnsweredAndTheRoundFinishes) {
    RawDatabase raw(db);
    raw.run(QStringLiteral("CREATE FUNCTION slow_delete() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN PERFORM pg_sleep(0.01); RETURN OLD; END $$"));
    raw.run(QStringLiteral("CREATE TRIGGER slow_delete BEFORE DELETE ON logins FOR EACH ROW "
                           "WHEN (OLD.peer = 'slow') EXECUTE FUNCTION slow_delete()"));
    // Records of 1970: 300 slow ones of other IDs, and among them ten of kim's.
    raw.run(
        QStringLiteral("INSERT INTO logins (login_id, at, result, internal_ip, computer_name, "
                       "computer_serial, peer) SELECT CASE WHEN i % 30 = 0 THEN 'kim' "
                       "ELSE 'old' || i END, 1000 + i, '성공', '', '', '', CASE WHEN "
                       "i % 30 = 0 THEN 'fast' ELSE 'slow' END FROM generate_series(1, 310) i"));
    const auto slowLeft = [&] {
        return raw.run(QStringLiteral("SELECT count(*) FROM logins WHERE peer = 'slow'")).toInt();
    };
    const int slow = slowLeft();
    // Five records per ID: kim's login clears kim's old ones itself, the round's rows.
    startServer({QStringLiteral("--store-timeout"), QStringLiteral("1"),
                 QStringLiteral("--history-per-id"), QStringLiteral("5")});
    QList<int> health;
    ASSERT_TRUE(waitUntil([&] { return slowLeft() < slow; }));
    FrameClient launcher(server->port());
    EXPECT_EQ(ask(launcher, 코드_로그인,
                  loginBody(QStringLiteral("kim"), QStringLiteral("secret-kim")), 2'900),
              결과문::성공);
    EXPECT_TRUE(waitUntil([&] {
        if (const int status = healthStatus(metrics); status != 200) {
            health << status;
        }
        return slowLeft() == 0;
    })) << slowLeft()
        << " of " << slow << " left";
    EXPECT_EQ(health, QList<int>{});
    ASSERT_EQ(server->stop(), 0);
    const QString log = server->logText();
    EXPECT_FALSE(log.contains(QStringLiteral("store unreachable or slow")));
    EXPECT_FALSE(log.contains(QStringLiteral("login failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("records past their keeping dropped")));
}

TEST_F(StoreFaults, ASignUpWhoseConnectionBreaksInItsCommitIsStoredOnceAndAnswered) {
    startServer({});
    RawDatabase raw(db);
    // Every commit of a new account takes a second here, long enough to cut the connection
    // under it: the server cannot tell whether the row was committed and has to find out.
    raw.run(QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN PERFORM pg_sleep(1); RETURN NULL; END $$"));
    raw.run(QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON members "
                           "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                           "EXECUTE FUNCTION slow_commit()"));
    FrameClient launcher(server->port());
    launcher.send(코드_회원가입, signupBody(QStringLiteral("박")));
    QString committing;
    ASSERT_TRUE(waitUntil([&] {
        committing = raw.run(
            QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                           "AND query = 'COMMIT' AND state = 'active'"));
        return !committing.isEmpty();
    }));
    EXPECT_EQ(raw.run(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(committing.toInt())),
              QStringLiteral("true"));
    const auto r = launcher.receive(10'000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::성공);
    EXPECT_EQ(raw.run(QStringLiteral("SELECT count(*) FROM members WHERE login_id = '박'")),
              QStringLiteral("1"));
    // The account is the one this sign-up made: its password logs in.
    EXPECT_EQ(ask(launcher, 코드_로그인,
                  loginBody(QStringLiteral("박"), QStringLiteral("secret99")), 10'000),
              결과문::성공);
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(StoreFaults, StartedWithoutItsStoreTheServerSaysWhyAndExits) {
    QTemporaryDir nowhere;
    struct Case {
        const char* what;
        QString db;
        bool hang;
    };
    for (const Case& c : {
             Case{"no database at that address",
                  QStringLiteral("postgresql:///x?host=%1").arg(nowhere.path()), false},
             Case{"a database that does not answer", db, true},
         }) {
        std::optional<PausedPostgres> hung;
        if (c.hang) {
            hung.emplace(pg);
        }
        QTemporaryDir dir;
        ChildProcess::Options options;
        options.stderrPath = dir.filePath(QStringLiteral("err.log"));
        ChildProcess p(programPath(QStringLiteral("dorvan-memberd")),
                       {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--db"), c.db, QStringLiteral("--store-timeout"),
                        QStringLiteral("1")},
                       options);
        // Connecting has the deadline too (at least 2 s, as the client library counts).
        ASSERT_TRUE(p.waitForFinished(20'000)) << c.what;
        EXPECT_EQ(p.exitCode(), 1) << c.what;
        const QString err = readFileText(options.stderrPath);
        EXPECT_TRUE(err.contains(QStringLiteral("cannot start: cannot open the store")))
            << c.what << ": " << err.toStdString();
    }
}

} // namespace
