// An operator's week in well under a minute: two servers on the suite's PostgreSQL behind a
// real HAProxy that checks /health as the README sets it up, under a steady load of launchers
// from several addresses, while one server is killed and started again, and the database is
// restarted, stopped for a few seconds and hung. Whatever happens, an acknowledged sign-up is
// stored once, a launcher on an open connection is answered before its 3 s run out (the
// server-error text while the store is away), logins succeed again within seconds of each
// fault's end, and the health checks and metrics said what happened. The recovery times it
// measures are printed (docs/operations.md quotes them).

#include "fresh_store.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"
#include "support/haproxy.h"
#include "support/postgres.h"
#include "tests/support/frame_client.h"
#include "tests/support/free_port.h"
#include "tests/support/memberd.h"
#include "tests/support/metrics_client.h"
#include "tests/support/wait.h"

#include <QSet>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The launcher waits this long for a reply before it gives up on it.
constexpr auto kLauncherWait = 3000ms;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One request of one launcher and what became of it.
struct Outcome {
    int launcher = 0;
    QString code;
    QString id; // of a sign-up
    Clock::time_point sent;
    Clock::time_point done;
    std::optional<QString> result; // "결과" (a version reply: empty); none: no reply
    bool closed = false;           // no reply because the connection closed
};

// Launchers that each keep one connection through the balancer, from an address of their own,
// and ask in turn for a login, a sign-up of a new ID and the version, a few times a second;
// a connection that closes or stays silent is given up and made again, as the launcher does.
class SteadyLoad {
public:
    SteadyLoad(quint16 port, int launchers) : port_(port) {
        for (int i = 0; i < launchers; ++i) {
            threads_.emplace_back([this, i] { run(i); });
        }
    }
    ~SteadyLoad() { stop(); }
    void stop() {
        stop_ = true;
        for (auto& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
    std::vector<Outcome> outcomes() const {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }

private:
    void run(int i) {
        const QByteArray from = QStringLiteral("127.0.0.%1").arg(20 + i).toLatin1();
        std::unique_ptr<FrameClient> c;
        for (int n = 0; !stop_; ++n) {
            if (!c) {
                try {
                    c = std::make_unique<FrameClient>(port_, "127.0.0.1", from.constData());
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(100ms);
                    continue;
                }
            }
            Outcome o;
            o.launcher = i;
            o.sent = Clock::now();
            switch (n % 3) {
            case 0:
                o.code = 코드_로그인;
                c->send(o.code,
                        requestBody({{QStringLiteral("아이디"), QStringLiteral("kim")},
                                     {QStringLiteral("암호"), QStringLiteral("secret-kim")}}));
                break;
            case 1:
                o.code = 코드_회원가입;
                o.id = QStringLiteral("w%1-%2").arg(i).arg(n);
                c->send(o.code,
                        requestBody({{QStringLiteral("아이디"), o.id},
                                     {QStringLiteral("암호"), QStringLiteral("secret-1")},
                                     {QStringLiteral("전화번호"), QStringLiteral("01098765432")},
                                     {QStringLiteral("추천인"), QStringLiteral("수원")}}));
                break;
            default:
                o.code = 코드_버젼;
                c->send(o.code);
            }
            const auto r = c->receive(int(kLauncherWait.count()));
            o.done = Clock::now();
            if (r) {
                o.result = r->value(QStringLiteral("결과"));
            } else {
                o.closed = c->waitClosed(0);
                c.reset();
            }
            {
                std::lock_guard lock(mutex_);
                outcomes_.push_back(o);
            }
            std::this_thread::sleep_for(120ms);
        }
    }

    quint16 port_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::vector<Outcome> outcomes_;
};

// Both servers' /health, every 100 ms.
class HealthWatch {
public:
    explicit HealthWatch(std::vector<quint16> ports) : ports_(std::move(ports)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                for (std::size_t s = 0; s < ports_.size(); ++s) {
                    const int status = healthStatus(ports_[s]);
                    std::lock_guard lock(mutex_);
                    samples_.push_back({s, Clock::now(), status});
                }
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~HealthWatch() {
        stop_ = true;
        thread_.join();
    }
    // Whether server s said 503 between from and to.
    bool saidDown(std::size_t s, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        for (const Sample& x : samples_) {
            if (x.server == s && x.at >= from && x.at <= to && x.status == 503) {
                return true;
            }
        }
        return false;
    }

private:
    struct Sample {
        std::size_t server;
        Clock::time_point at;
        int status;
    };
    std::vector<quint16> ports_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
};

struct Fault {
    const char* name;
    Clock::time_point begin;
    Clock::time_point end; // the store is back, or the server started again
    bool store;            // a fault of the database, which /health must report
};

class OperatorWeek : public ::testing::Test {
protected:
    void SetUp() override {
        program = haproxy찾기();
        if (program.isEmpty()) {
            GTEST_SKIP() << "haproxy is not installed (scripts/setup installs it)";
        }
        ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"),
                            QStringLiteral("add"), QStringLiteral("kim")},
                           "secret-kim\n")
                      .exitCode,
                  0);
        for (int s = 0; s < 2; ++s) {
            ports[s] = freeLoopbackPort();
            metrics[s] = freeLoopbackPort();
            servers[s] = start(s);
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            for (int s = 0; s < 2; ++s) {
                if (servers[s]) {
                    std::printf("--- server %d's log ---\n%s\n", s,
                                qPrintable(servers[s]->logText()));
                }
            }
        }
    }
    // Fixed ports, so that a server started again is where the balancer looks for it.
    std::unique_ptr<MemberdProcess> start(int s) {
        return std::make_unique<MemberdProcess>(
            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(ports[s]),
                        QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metrics[s]),
                        QStringLiteral("--db"), db, QStringLiteral("--trusted-proxy"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--store-timeout"),
                        QStringLiteral("1"), QStringLiteral("--workers"), QStringLiteral("2"),
                        QStringLiteral("--signups-per-minute"), QStringLiteral("1000")});
    }

    QString program;
    PostgresInstance& pg = testPostgres();
    QString db = freshStore();
    quint16 ports[2] = {};
    quint16 metrics[2] = {};
    std::unique_ptr<MemberdProcess> servers[2];
};

TEST_F(OperatorWeek, NothingAcknowledgedIsLostAndEveryFaultIsAnsweredAndReported) {
    HaproxyProcess haproxy(program, {{ports[0], metrics[0]}, {ports[1], metrics[1]}}, 500);
    HealthWatch health({metrics[0], metrics[1]});
    SteadyLoad load(haproxy.port(), 6);
    std::vector<Fault> faults;
    std::this_thread::sleep_for(2s);

    // A server dies without a word and is started again by its service manager.
    {
        const auto begin = Clock::now();
        ::kill(pid_t(servers[0]->pid()), SIGKILL);
        servers[0].reset();
        std::this_thread::sleep_for(2s);
        servers[0] = start(0);
        faults.push_back({"server killed", begin, Clock::now(), false});
        // Back in the balancer after two good checks.
        ASSERT_TRUE(waitUntil([&] { return healthStatus(metrics[0]) == 200; }));
        std::this_thread::sleep_for(2s);
    }
    // The database restarted, stopped for a few seconds, hung for a few seconds.
    {
        const auto begin = Clock::now();
        pg.restart();
        faults.push_back({"database restarted", begin, Clock::now(), true});
        std::this_thread::sleep_for(3s);
    }
    {
        const auto begin = Clock::now();
        pg.stop();
        std::this_thread::sleep_for(3s);
        pg.start();
        faults.push_back({"database stopped 3 s", begin, Clock::now(), true});
        std::this_thread::sleep_for(3s);
    }
    {
        const auto begin = Clock::now();
        {
            PausedPostgres hung(pg);
            std::this_thread::sleep_for(3s);
        }
        faults.push_back({"database hung 3 s", begin, Clock::now(), true});
        std::this_thread::sleep_for(3s);
    }
    load.stop();
    const std::vector<Outcome> all = load.outcomes();

    // No launcher on an open connection waited past its 3 s; every answer to a login or a
    // sign-up was a real one or the server-error text, never a refusal the store's absence
    // made up.
    QSet<QString> acknowledged;
    QSet<QString> maybe; // failed or unanswered: may or may not be stored
    int answered = 0;
    for (const Outcome& o : all) {
        if (!o.result) {
            EXPECT_TRUE(o.closed) << "launcher " << o.launcher << " got no reply to "
                                  << o.code.toStdString() << " on an open connection, "
                                  << seconds(o.sent - faults.front().begin)
                                  << " s after the first fault";
            if (o.code == 코드_회원가입) {
                maybe << o.id;
            }
            continue;
        }
        ++answered;
        if (o.code == 코드_버젼) {
            continue;
        }
        EXPECT_TRUE(*o.result == 결과문::성공 || *o.result == 결과문::서버오류)
            << o.code.toStdString() << ": " << o.result->toStdString();
        if (o.code == 코드_회원가입) {
            (*o.result == 결과문::성공 ? acknowledged : maybe) << o.id;
        }
    }
    EXPECT_GT(answered, 100);

    // Every acknowledged sign-up is stored (once: the ID is the key), and nothing is stored
    // that the server refused.
    회원저장소 store(db);
    QSet<QString> stored;
    for (const 회원정보& m : store.회원목록()) {
        if (m.아이디.startsWith(QLatin1Char('w'))) {
            stored << m.아이디;
        }
    }
    EXPECT_EQ(QSet<QString>(acknowledged).subtract(stored), QSet<QString>());
    EXPECT_EQ(QSet<QString>(stored).subtract(acknowledged).subtract(maybe), QSet<QString>());
    EXPECT_GT(acknowledged.size(), 20);

    // The first good login after each fault's end, and for the kill the first good login of
    // each launcher the kill cut off.
    std::printf("recovery (first good login after the fault ended):\n");
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const Fault& f = faults[i];
        const auto next = i + 1 < faults.size() ? faults[i + 1].begin : Clock::time_point::max();
        std::optional<Clock::time_point> first;
        for (const Outcome& o : all) {
            if (o.code == 코드_로그인 && o.result == 결과문::성공 && o.sent >= f.end &&
                (!first || o.done < *first)) {
                first = o.done;
            }
        }
        ASSERT_TRUE(first) << f.name;
        EXPECT_LT(*first - f.end, 10s) << f.name;
        std::printf("  %-22s lasted %5.1f s; first good login %4.2f s after its end\n", f.name,
                    seconds(f.end - f.begin), seconds(*first - f.end));
        if (f.store) {
            // /health said so, on both servers (a restart may be over before a check sees it).
            for (std::size_t s = 0; s < 2; ++s) {
                if (std::string_view(f.name) != "database restarted") {
                    EXPECT_TRUE(health.saidDown(s, f.begin, f.end + 2s)) << f.name << " " << s;
                }
            }
        }
        if (std::string_view(f.name) == "database restarted") {
            // Once the database is back (and the servers have had a moment to see it),
            // nobody pays for its restart.
            for (const Outcome& o : all) {
                if (o.code == 코드_로그인 && o.result && o.sent >= f.end + 1s && o.done < next) {
                    EXPECT_EQ(*o.result, 결과문::성공)
                        << seconds(o.sent - f.end) << " s after the restart";
                }
            }
        }
    }
    const Fault& kill = faults.front();
    double slowest = 0;
    int cut = 0;
    for (int l = 0; l < 6; ++l) {
        const auto closedAt = std::find_if(all.begin(), all.end(), [&](const Outcome& o) {
            return o.launcher == l && o.closed && o.sent >= kill.begin - 1s &&
                   o.sent < kill.begin + 2s;
        });
        if (closedAt == all.end()) {
            continue;
        }
        ++cut;
        const auto back = std::find_if(all.begin(), all.end(), [&](const Outcome& o) {
            return o.launcher == l && o.code == 코드_로그인 && o.result == 결과문::성공 &&
                   o.sent > closedAt->sent;
        });
        ASSERT_NE(back, all.end()) << "launcher " << l;
        slowest = std::max(slowest, seconds(back->done - kill.begin));
        EXPECT_LT(back->done - kill.begin, 10s) << "launcher " << l;
    }
    EXPECT_GT(cut, 0) << "the killed server had no launcher";
    std::printf("  %d launchers cut off by the kill; the last logged in again %4.2f s after it\n",
                cut, slowest);

    // The metrics tell the same story: store errors counted, the store up again now, and the
    // failed logins and sign-ups counted as errors.
    double failed = 0;
    for (int s = 0; s < 2; ++s) {
        const QByteArray text = scrapeMetrics(metrics[s]);
        EXPECT_EQ(metricSample(text, QStringLiteral("dorvan_store_up")), 1) << s;
        EXPECT_GT(metricSample(text, QStringLiteral("dorvan_store_errors_total")), 0) << s;
        failed += metricSample(text, QStringLiteral("dorvan_logins_total{result=\"error\"}")) +
                  metricSample(text, QStringLiteral("dorvan_signups_total{result=\"error\"}"));
    }
    EXPECT_GT(failed, 0);
    for (int s = 0; s < 2; ++s) {
        const QString log = servers[s]->logText();
        EXPECT_GE(log.count(QStringLiteral("store unreachable or slow")), 2) << s;
        EXPECT_EQ(log.count(QStringLiteral("store unreachable or slow")),
                  log.count(QStringLiteral("store reachable again")))
            << s;
    }
    EXPECT_EQ(servers[0]->stop(), 0);
    EXPECT_EQ(servers[1]->stop(), 0);
}

} // namespace
