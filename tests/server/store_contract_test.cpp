// What the server and dorvan-admin rely on from the store, run against each kind of store.

#include "fresh_store.h"
#include "server/암호해시.h"
#include "server/회원서버.h"
#include "server/회원저장소.h"
#include "tests/support/frame_client.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Builds an account whose phone, hash and join time are fixed, so a test only chooses the ID and
// the recommender. The default recommender is the name a new store is seeded with, as the first
// test checks.
회원정보 회원(const QString& id, const QString& recommender = QStringLiteral("수원")) {
    회원정보 m;
    m.아이디 = id;
    // Fixed hash text. The contract tests only store it and read it back; no password is ever
    // checked against it.
    m.암호해시 = "$argon2id$v=19$m=19456,t=2,p=1$notreal";
    m.전화번호 = QStringLiteral("01098765432");
    m.추천인 = recommender;
    m.가입시각 = 1000;
    return m;
}

// Each test gets a store on a fresh address from freshStore, with its schema prepared in SetUp
// before the test body runs, so no test sees rows another test left.
class StoreContract : public ::testing::Test {
protected:
    void SetUp() override {
        // The address is kept so a test can open a second store, a server or its own connection on
        // the same data.
        주소 = freshStore();
        store = std::make_unique<회원저장소>(주소);
        // Schema preparation comes before any other call on the store. As the first test shows, it
        // also seeds the single recommender.
        store->스키마준비();
    }
    QString 주소;
    std::unique_ptr<회원저장소> store;
};

TEST_F(StoreContract, NewStoreAcceptsSuwonAndPreparingAgainKeepsData) {
    EXPECT_EQ(store->추천인목록(), QList<QString>{QStringLiteral("수원")});
    ASSERT_TRUE(store->회원추가(회원(QStringLiteral("kim")), false));
    // A second start (another server, dorvan-admin) neither fails nor re-seeds.
    회원저장소 again(주소);
    // This is the second preparation on a store that already holds data. It must succeed and leave
    // the rows in place.
    again.스키마준비();
    EXPECT_TRUE(again.회원찾기(QStringLiteral("kim")).has_value());
    // Still exactly one recommender, so preparing again did not seed a second copy of the name.
    EXPECT_EQ(again.추천인목록().size(), 1);
}

TEST_F(StoreContract, AccountsRoundTripAndIdsAreUnique) {
    // Values that would break hand-built SQL are stored and found verbatim.
    const QString hostile = QStringLiteral("x'); DROP TABLE members;--");
    for (const QString& id : {QStringLiteral("김철수"), hostile}) {
        // The ID is streamed into the failure message, so a failure shows which of the two IDs
        // broke.
        ASSERT_TRUE(store->회원추가(회원(id), true)) << id.toStdString();
        const auto found = store->회원찾기(id);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->아이디, id);
        EXPECT_EQ(found->추천인, QStringLiteral("수원"));
        // A new account starts unblocked.
        EXPECT_FALSE(found->블럭);
    }
    // Adding an existing ID again returns false rather than overwriting, and the count of two
    // below shows it added no row.
    EXPECT_FALSE(store->회원추가(회원(QStringLiteral("김철수")), true));
    EXPECT_FALSE(store->회원찾기(QStringLiteral("KIM")).has_value());
    EXPECT_EQ(store->회원목록().size(), 2);

    // 블럭설정 and 암호해시변경 return whether an account with that ID was there to change. For an unknown
    // ID they return false and create nothing.
    EXPECT_TRUE(store->블럭설정(QStringLiteral("김철수"), true));
    EXPECT_TRUE(store->회원찾기(QStringLiteral("김철수"))->블럭);
    EXPECT_FALSE(store->블럭설정(QStringLiteral("nobody"), true));
    EXPECT_TRUE(store->암호해시변경(QStringLiteral("김철수"), "$argon2id$new"));
    EXPECT_EQ(store->회원찾기(QStringLiteral("김철수"))->암호해시, QByteArray("$argon2id$new"));
    EXPECT_FALSE(store->암호해시변경(QStringLiteral("nobody"), "$argon2id$new"));
}

// A recommender is accepted if its name is registered or it is the ID of an existing account.
TEST_F(StoreContract, RecommenderIsRegisteredNameOrExistingAccount) {
    ASSERT_TRUE(store->회원추가(회원(QStringLiteral("lee")), false));
    EXPECT_TRUE(store->추천인인정(QStringLiteral("수원")));
    EXPECT_TRUE(store->추천인인정(QStringLiteral("lee")));
    EXPECT_FALSE(store->추천인인정(QStringLiteral("부산")));
    EXPECT_TRUE(store->추천인추가(QStringLiteral("부산")));
    // Adding a name that is already registered returns false, and deleting a name that is already
    // gone also returns false.
    EXPECT_FALSE(store->추천인추가(QStringLiteral("부산")));
    EXPECT_TRUE(store->추천인인정(QStringLiteral("부산")));
    EXPECT_TRUE(store->추천인삭제(QStringLiteral("수원")));
    EXPECT_FALSE(store->추천인삭제(QStringLiteral("수원")));
    // Once deleted, the seeded name is refused, because no account has that ID either.
    EXPECT_FALSE(store->추천인인정(QStringLiteral("수원")));
}

// The release is a single slot. It reads as a default-constructed 릴리스정보 when unset, each set
// replaces the last, and setting an empty value reads back as unset.
TEST_F(StoreContract, ReleaseSetReplacedAndCleared) {
    EXPECT_EQ(store->릴리스(), 릴리스정보{});
    store->릴리스설정({QStringLiteral("1.0"), QStringLiteral("a.zip")});
    store->릴리스설정({QStringLiteral("1.1"), QStringLiteral("b.zip")});
    EXPECT_EQ(store->릴리스(), (릴리스정보{QStringLiteral("1.1"), QStringLiteral("b.zip")}));
    store->릴리스설정({});
    EXPECT_EQ(store->릴리스(), 릴리스정보{});
}

TEST_F(StoreContract, LoginRecordsNewestFirstPerAccount) {
    // kim gets three logins at 1000, 2000 and 3000, and lee gets one later at 9000. Asking for
    // kim's newest two must give PC3 then PC2, so lee's later record neither appears nor takes a
    // slot.
    for (int i = 1; i <= 3; ++i) {
        로그인기록 r;
        r.아이디 = QStringLiteral("kim");
        r.시각 = i * 1000;
        r.결과 = QStringLiteral("성공");
        r.컴퓨터이름 = QStringLiteral("PC%1").arg(i);
        store->로그인기록추가(r, 기록보관규칙{});
    }
    로그인기록 other;
    other.아이디 = QStringLiteral("lee");
    other.시각 = 9000;
    other.결과 = QStringLiteral("암호틀림");
    store->로그인기록추가(other, 기록보관규칙{});
    const auto recent = store->최근로그인(QStringLiteral("kim"), 2);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].컴퓨터이름, QStringLiteral("PC3"));
    EXPECT_EQ(recent[1].컴퓨터이름, QStringLiteral("PC2"));
}

// Builds a record with no lock end (0) and an empty computer name unless they are given.
로그인기록 기록(const QString& id, qint64 at, const QString& result, qint64 lockEnd = 0,
                const QString& computer = QString()) {
    로그인기록 r;
    r.아이디 = id;
    r.시각 = at;
    r.결과 = result;
    r.잠금끝 = lockEnd;
    r.컴퓨터이름 = computer;
    return r;
}

// The refusals of a locked ID are counted in the record of their lock, per ID and per lock.
TEST_F(StoreContract, RefusalsOfOneLockShareOneCountedRecord) {
    const QString locked = QStringLiteral("잠김");
    const 기록보관규칙 rule;
    const qint64 lockEnd = 2'000'000;
    // Four kim refusals at 1'000'000 to 1'000'003 all share the lock end 2'000'000. They collapse
    // into one record with 횟수 4 that keeps the first refusal's time and PC0.
    for (int i = 0; i < 4; ++i) {
        store->로그인기록추가(기록(QStringLiteral("kim"), 1'000'000 + i, locked, lockEnd,
                                   QStringLiteral("PC%1").arg(i)),
                              rule);
    }
    // lee's refusal has the same lock end but becomes its own record, because the merging is per
    // ID.
    store->로그인기록추가(기록(QStringLiteral("lee"), 1'000'000, locked, lockEnd), rule);
    // A wrong-password result is stored apart, with no lock end of its own.
    store->로그인기록추가(기록(QStringLiteral("kim"), 1'500'000, QStringLiteral("암호틀림")), rule);
    // A refusal under a different lock end, 3'000'000, starts a fresh record with a count of 1.
    store->로그인기록추가(기록(QStringLiteral("kim"), 2'500'000, locked, 3'000'000), rule);

    // Newest first: the new lock's record, then the wrong password, then the merged record. That
    // is three rows for kim's six calls.
    const auto kim = store->최근로그인(QStringLiteral("kim"), 10);
    ASSERT_EQ(kim.size(), 3);
    EXPECT_EQ(kim[0].횟수, 1);
    EXPECT_EQ(kim[0].잠금끝, 3'000'000);
    EXPECT_EQ(kim[1].결과, QStringLiteral("암호틀림"));
    EXPECT_EQ(kim[1].잠금끝, 0);
    // The first refusal of the lock speaks for all of them.
    EXPECT_EQ(kim[2].횟수, 4);
    EXPECT_EQ(kim[2].시각, 1'000'000);
    EXPECT_EQ(kim[2].컴퓨터이름, QStringLiteral("PC0"));
    const auto lee = store->최근로그인(QStringLiteral("lee"), 10);
    ASSERT_EQ(lee.size(), 1);
    EXPECT_EQ(lee[0].횟수, 1);
}

TEST_F(StoreContract, HistoryKeepsTheNewestPerIdAndNothingPastItsAge) {
    // Records are kept for an age of 10'000 and at most three per ID. The comments below trace
    // both limits.
    const 기록보관규칙 rule{10'000, 3};
    const QString ok = QStringLiteral("성공");
    store->로그인기록추가(기록(QStringLiteral("lee"), 1'000, ok), rule);
    // kim's five records fall at 20'001 to 20'005. Each addition past the third drops kim's oldest
    // record, which leaves PC3, PC4 and PC5.
    for (int i = 1; i <= 5; ++i) {
        store->로그인기록추가(
            기록(QStringLiteral("kim"), 20'000 + i, ok, 0, QStringLiteral("PC%1").arg(i)), rule);
    }
    const auto kim = store->최근로그인(QStringLiteral("kim"), 10);
    ASSERT_EQ(kim.size(), 3);
    EXPECT_EQ(kim[0].컴퓨터이름, QStringLiteral("PC5"));
    EXPECT_EQ(kim[2].컴퓨터이름, QStringLiteral("PC3"));
    // Another ID's records are not counted against kim's.
    EXPECT_EQ(store->최근로그인(QStringLiteral("lee"), 10).size(), 1);

    // At 30'002 the history reaches back to 20'002: only lee's record is older.
    EXPECT_EQ(store->오래된기록정리(30'002, rule, 100), 1);
    // 오래된기록정리 returns how many records it deleted. Here that is lee's single record at 1'000, so
    // lee is left with none.
    EXPECT_EQ(store->최근로그인(QStringLiteral("lee"), 10).size(), 0);
    EXPECT_EQ(store->최근로그인(QStringLiteral("kim"), 10).size(), 3);
    // At 30'006 all of kim's three are past it: a batch takes the oldest, no more than asked.
    EXPECT_EQ(store->오래된기록정리(30'006, rule, 2), 2);
    const auto left = store->최근로그인(QStringLiteral("kim"), 10);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].컴퓨터이름, QStringLiteral("PC5"));
    // Repeated rounds drain the rest: one record, then zero once nothing is past its age. A caller
    // can therefore loop until a round returns 0.
    EXPECT_EQ(store->오래된기록정리(30'006, rule, 2), 1);
    EXPECT_EQ(store->오래된기록정리(30'006, rule, 2), 0);
}

// A connection of the test's own to the store, to lay down what an older release left there.
class directConnection {
public:
    explicit directConnection(const QString& 주소) {
        if (주소.startsWith(QLatin1String("postgresql://"))) {
            const QUrl url(주소);
            const QUrlQuery query(url);
            // The connection is registered under one fixed name, so the migration test lets its
            // first connection go out of scope before it opens the second.
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            db_.setDatabaseName(url.path().mid(1));
            db_.setHostName(query.queryItemValue(QStringLiteral("host")));
            db_.setUserName(query.queryItemValue(QStringLiteral("user")));
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db_.setDatabaseName(주소);
        }
        // A failed open is recorded as a test failure, but the object still exists, and each later
        // statement then fails its own check.
        if (!db_.open()) {
            ADD_FAILURE() << db_.lastError().text().toStdString();
        }
    }
    // The handle is released before removeDatabase, because Qt expects no QSqlDatabase to still
    // refer to a connection when it is removed.
    ~directConnection() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void 실행(const QString& sql) {
        QSqlQuery q(db_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Whether the query gives a row.
    bool 있음(const QString& sql) {
        QSqlQuery q(db_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        // Only whether a first row exists matters, so no further rows are read.
        return q.next();
    }

private:
    QString name_ = QStringLiteral("test-direct");
    QSqlDatabase db_;
};

// A store as the first release created it, with history and a lock in it: a server of today
// brings it up to date at start, keeps what it holds, and counts refusals in it.
TEST(StoreMigration, AFirstReleaseStoreIsBroughtUpToDateAndKeepsItsData) {
    // The first-release layout is built through the test's own connection in an inner scope. That
    // connection is closed before the store opens the same address.
    const QString 주소 = freshStore();
    {
        directConnection old(주소);
        // Only the auto-numbered key of logins differs by driver: BIGSERIAL on PostgreSQL, INTEGER
        // PRIMARY KEY on SQLite.
        const bool pg = 주소.startsWith(QLatin1String("postgresql://"));
        // The seed holds schema version 1, kim with an old hash, and kim's failure row with
        // locked_until 9'000'000. Its tables lack the login_failures index that is checked at the
        // end.
        for (const QString& sql : {
                 QStringLiteral("CREATE TABLE dorvan_schema (version INTEGER NOT NULL)"),
                 QStringLiteral("INSERT INTO dorvan_schema (version) VALUES (1)"),
                 QStringLiteral("CREATE TABLE members (login_id TEXT PRIMARY KEY, password_hash "
                                "TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '', recommender TEXT "
                                "NOT NULL DEFAULT '', blocked INTEGER NOT NULL DEFAULT 0, "
                                "created_at BIGINT NOT NULL)"),
                 QStringLiteral("CREATE TABLE recommenders (name TEXT PRIMARY KEY)"),
                 QStringLiteral("CREATE TABLE releases (id INTEGER PRIMARY KEY CHECK (id = 1), "
                                "version TEXT NOT NULL, file_name TEXT NOT NULL)"),
                 QStringLiteral("CREATE TABLE login_failures (login_id TEXT PRIMARY KEY, "
                                "failures INTEGER NOT NULL, window_start BIGINT NOT NULL, "
                                "locked_until BIGINT NOT NULL)"),
                 QStringLiteral("INSERT INTO recommenders (name) VALUES ('수원')"),
                 (pg ? QStringLiteral("CREATE TABLE logins (seq BIGSERIAL PRIMARY KEY,")
                     : QStringLiteral("CREATE TABLE logins (seq INTEGER PRIMARY KEY,")) +
                     QStringLiteral(" login_id TEXT NOT NULL, at BIGINT NOT NULL, result TEXT "
                                    "NOT NULL, internal_ip TEXT NOT NULL, computer_name TEXT NOT "
                                    "NULL, computer_serial TEXT NOT NULL, peer TEXT NOT NULL)"),
                 QStringLiteral("CREATE INDEX logins_by_id ON logins (login_id, at)"),
                 QStringLiteral("INSERT INTO members (login_id, password_hash, created_at) "
                                "VALUES ('kim', '$argon2id$old', 1000)"),
                 QStringLiteral("INSERT INTO login_failures VALUES ('kim', 0, 5000, 9000000)"),
             }) {
            old.실행(sql);
        }
        // The first release stored every refusal of a locked ID.
        for (int i = 0; i < 3; ++i) {
            // Three separate refusal rows at 6000 to 6002, in columns that hold neither a count
            // nor a lock end.
            old.실행(QStringLiteral("INSERT INTO logins (login_id, at, result, internal_ip, "
                                    "computer_name, computer_serial, peer) VALUES "
                                    "('kim', %1, '잠김', '', 'PC', '', '127.0.0.1:1')")
                         .arg(6000 + i));
        }
    }
    회원저장소 store(주소);
    store.스키마준비();
    EXPECT_EQ(store.회원찾기(QStringLiteral("kim"))->암호해시, QByteArray("$argon2id$old"));
    // The lock from login_failures survives the upgrade: at 7000 it still runs until 9'000'000.
    EXPECT_EQ(store.잠금끝(QStringLiteral("kim"), 7000), 9'000'000);
    auto records = store.최근로그인(QStringLiteral("kim"), 10);
    ASSERT_EQ(records.size(), 3);
    // Each migrated refusal reads back as its own record with 횟수 1 and 잠금끝 0.
    EXPECT_EQ(records[0].횟수, 1);
    EXPECT_EQ(records[0].잠금끝, 0);
    // Two new refusals under lock end 9'000'000 merge with each other, giving 횟수 2, but not with
    // the migrated rows, whose lock end reads 0.
    for (int i = 0; i < 2; ++i) {
        store.로그인기록추가(
            기록(QStringLiteral("kim"), 7000 + i, QStringLiteral("잠김"), 9'000'000),
            기록보관규칙{});
    }
    records = store.최근로그인(QStringLiteral("kim"), 10);
    // Three migrated records plus the one merged record make four.
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].횟수, 2);
    // A far-future time with the default rule drops all four records, so the default rule's age
    // limit is finite.
    EXPECT_EQ(store.오래된기록정리(10'000'000'000, 기록보관규칙{}, 100), 4);
    // The housekeeping finds run-out counters by an index the first release did not have.
    directConnection now(주소);
    EXPECT_TRUE(now.있음(주소.startsWith(QLatin1String("postgresql://"))
                             ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE "
                                              "indexname = 'login_failures_by_window'")
                             : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' "
                                              "AND name = 'login_failures_by_window'")));
}

// Failed logins: counted within the window, lock at the limit, the lock ends, counting starts
// afresh after it; every time is given, so no waiting.
TEST_F(StoreContract, FailuresLockWithinTheWindowOnly) {
    // Three failures within 60'000 lock the ID for 300'000. The lock end below, 63'000 plus
    // 300'000, confirms that the last field is the lock's length.
    const 잠금규칙 rule{3, 60'000, 300'000};
    const QString id = QStringLiteral("kim");
    const qint64 t0 = 1'000'000;
    // 실패기록 returns 0 while the ID is not locked, and otherwise the time the new lock ends.
    EXPECT_EQ(store->실패기록(id, t0, rule), 0);
    EXPECT_EQ(store->실패기록(id, t0 + 1000, rule), 0);
    // The window has passed: the count starts again, so two more do not lock.
    EXPECT_EQ(store->실패기록(id, t0 + 61'000, rule), 0);
    // The count restarted at t0+61'000, so this is only the second failure of the new window.
    EXPECT_EQ(store->실패기록(id, t0 + 62'000, rule), 0);
    EXPECT_EQ(store->잠금끝(id, t0 + 62'000), 0);
    // This third failure in the window that began at t0+61'000 locks the ID until t0+363'000.
    const qint64 until = store->실패기록(id, t0 + 63'000, rule);
    EXPECT_EQ(until, t0 + 63'000 + 300'000);
    EXPECT_EQ(store->잠금끝(id, t0 + 64'000), until);
    EXPECT_EQ(store->잠금끝(QStringLiteral("lee"), t0 + 64'000), 0);
    // At exactly the lock end the ID is no longer locked, so the end itself is not part of the
    // lock.
    EXPECT_EQ(store->잠금끝(id, until), 0);
    // After the lock one failure does not lock again.
    EXPECT_EQ(store->실패기록(id, until + 1, rule), 0);
    // Without clearing, the failures at until+1 to until+3 would reach three and lock. After
    // 실패지우기, it takes the three from until+2 to until+4.
    store->실패지우기(id);
    EXPECT_EQ(store->실패기록(id, until + 2, rule), 0);
    EXPECT_EQ(store->실패기록(id, until + 3, rule), 0);
    EXPECT_GT(store->실패기록(id, until + 4, rule), 0);
}

TEST_F(StoreContract, CleanupKeepsLocksAndCountsStillRunning) {
    // Two failures within 60'000 lock the ID for 300'000.
    const 잠금규칙 rule{2, 60'000, 300'000};
    const qint64 t0 = 1'000'000;
    // "old" has one failure, whose window ends at t0+60'000. "locked" has two, so it is locked
    // until t0+300'000. "recent" has one at t0+100'000, open until t0+160'000.
    store->실패기록(QStringLiteral("old"), t0, rule);
    store->실패기록(QStringLiteral("locked"), t0, rule);
    store->실패기록(QStringLiteral("locked"), t0, rule);
    store->실패기록(QStringLiteral("recent"), t0 + 100'000, rule);
    // At t0+120'000, only "old" is both out of its window and unlocked, so one counter is removed.
    EXPECT_EQ(store->오래된실패정리(t0 + 120'000, rule, 100), 1);
    EXPECT_GT(store->잠금끝(QStringLiteral("locked"), t0 + 120'000), 0);
    // "recent" still has its first failure: one more locks it.
    EXPECT_GT(store->실패기록(QStringLiteral("recent"), t0 + 120'000, rule), 0);
    // The failure for "old" now counts as a first one and does not lock.
    EXPECT_EQ(store->실패기록(QStringLiteral("old"), t0 + 120'000, rule), 0);
}

// The same store under the real server: a launcher-shaped client signs up, logs in and asks
// for the version.
TEST_F(StoreContract, ServerSignsUpLogsInAndReportsTheRelease) {
    // The server opens the fixture's address, so it reports the release set here on the fixture's
    // store.
    store->릴리스설정({QStringLiteral("2.0.1"), QStringLiteral("merovan-2.0.1.zip")});
    서버설정 config;
    // Port 0 lets the system pick a free port, which 포트() then reads back.
    config.듣기주소 = QStringLiteral("127.0.0.1:0");
    config.저장소주소 = 주소;
    회원서버 server(config);
    server.시작();
    FrameClient client(server.포트());
    client.send(코드_회원가입,
                requestBody({{QStringLiteral("아이디"), QStringLiteral("박영희")},
                             {QStringLiteral("암호"), QStringLiteral("비밀번호123")},
                             {QStringLiteral("전화번호"), QStringLiteral("01098765432")},
                             {QStringLiteral("추천인"), QStringLiteral("수원")}}));
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("결과")), QStringLiteral("성공"));
    client.send(코드_로그인,
                requestBody({{QStringLiteral("아이디"), QStringLiteral("박영희")},
                             {QStringLiteral("암호"), QStringLiteral("비밀번호123")},
                             {QStringLiteral("내부아이피"), QStringLiteral("192.168.0.7")},
                             {QStringLiteral("컴퓨터이름"), QStringLiteral("DESK-7")},
                             {QStringLiteral("컴퓨터시리얼"), QStringLiteral("-1234567")},
                             {QStringLiteral("사용중"), QStringLiteral("1")},
                             {QStringLiteral("게임종류"), QStringLiteral("로그인")}}));
    reply = client.receive();
    ASSERT_TRUE(reply);
    // The login reply body is exactly these two CRLF-terminated lines, with the block flag first.
    EXPECT_EQ(reply->body, QStringLiteral("블럭=0\r\n결과=성공\r\n"));
    client.send(코드_버젼);
    reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 코드_버젼);
    EXPECT_EQ(reply->body, QStringLiteral("버젼=2.0.1\r\n파일명=merovan-2.0.1.zip\r\n"));
    // The store is read only after the server has been asked to stop and has finished within 30 s.
    server.멈춤요청();
    ASSERT_TRUE(server.기다리기(30'000));

    // The login is in the history with the internal IP, computer name and serial exactly as the
    // client sent them.
    const auto logins = store->최근로그인(QStringLiteral("박영희"), 5);
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].결과, QStringLiteral("성공"));
    EXPECT_EQ(logins[0].내부아이피, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(logins[0].컴퓨터이름, QStringLiteral("DESK-7"));
    EXPECT_EQ(logins[0].컴퓨터시리얼, QStringLiteral("-1234567"));
    // The stored hash checks against the password the client sent at sign-up.
    EXPECT_TRUE(암호해시::확인(store->회원찾기(QStringLiteral("박영희"))->암호해시,
                               QStringLiteral("비밀번호123")));
}

} // namespace
