// The server's parts without a socket or a process: a connection fed bytes, the login rules
// with the time handed in, and the metrics text.

#include "fresh_store.h"
#include "server/서버로그.h"
#include "server/서버지표.h"
#include "server/암호해시.h"
#include "server/연결.h"
#include "server/작업자풀.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"
#include "server/회원처리.h"
#include "tests/support/frame_client.h"

#include <gtest/gtest.h>

namespace {

struct CutCase {
    const char* name;
    QByteArray stream;
    std::vector<int> chunks; // sizes the stream arrives in; the rest in one piece
    QList<QByteArray> frames;
    QByteArray left; // bytes still waiting for their terminator
};

TEST(Connection, CutsFramesByTheLaunchersRuleHoweverTheBytesArrive) {
    const QList<CutCase> cases = {
        {"one frame", "100001body<End>", {}, {"100001body"}, {}},
        {"two frames in one read", "120001<End>999998<End>", {}, {"120001", "999998"}, {}},
        {"terminator split across reads", "100001abc<End>", {11, 1, 1}, {"100001abc"}, {}},
        {"every byte on its own",
         "100001abc<End>1200",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {"100001abc"},
         "1200"},
        // A frame is at least 7 bytes with its terminator: one ending sooner does not count.
        {"seven bytes make a frame", "12<End>", {}, {"12"}, {}},
        {"a terminator ending before the 7th byte", "1<End>2<End>", {}, {"1<End>2"}, {}},
        {"the rule starts again after each frame", "<End><End>x<End>", {}, {"<End>"}, "x<End>"},
        {"bytes after the last frame wait", "120001<End>1000", {}, {"120001"}, "1000"},
    };
    for (const CutCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        연결 c(-1, 7, QStringLiteral("peer"));
        QList<QByteArray> got;
        qsizetype at = 0;
        std::size_t chunk = 0;
        while (at < tc.stream.size()) {
            const qsizetype n =
                chunk < tc.chunks.size() ? tc.chunks[chunk++] : tc.stream.size() - at;
            c.받은바이트(QByteArrayView(tc.stream).sliced(at, n));
            at += n;
            QByteArray frame;
            while (c.다음프레임(1024, frame) == 연결::꺼냄::프레임) {
                got.append(frame);
            }
            c.입력정리();
        }
        EXPECT_EQ(got, tc.frames);
        EXPECT_EQ(c.남은입력(), tc.left.size());
    }
}

TEST(Connection, AFrameBeyondTheLimitIsReportedWithOrWithoutItsTerminator) {
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "terminated" : "unterminated");
        연결 c(-1, 7, QStringLiteral("peer"));
        QByteArray frame;
        c.받은바이트(QByteArray(6, '1') + QByteArray(30, 'x'));
        EXPECT_EQ(c.다음프레임(36, frame), 연결::꺼냄::없음); // may still end at the limit
        c.받은바이트(terminated ? QByteArray("y<End>") : QByteArray(10, 'y'));
        EXPECT_EQ(c.다음프레임(36, frame), 연결::꺼냄::너무큼);
    }
}

TEST(Connection, RepliesLeaveInRequestOrderWhicheverIsReadyFirst) {
    연결 c(-1, 7, QStringLiteral("peer"));
    const quint64 first = c.칸추가();
    const quint64 second = c.칸추가();
    const quint64 third = c.칸추가();
    c.칸채우기(third, "C");
    c.칸채우기(second, "B");
    c.준비된응답옮기기();
    EXPECT_EQ(c.남은출력(), 0) << "nothing may overtake the first reply";
    c.칸채우기(first, "A");
    c.준비된응답옮기기();
    EXPECT_EQ(c.보낼바이트().toByteArray(), "ABC");
    c.보냄(1); // the socket took one byte
    EXPECT_EQ(c.보낼바이트().toByteArray(), "BC");
    c.칸채우기(first, "late"); // a slot already written is gone
    c.보냄(2);
    EXPECT_TRUE(c.다보냄());
}

TEST(Connection, TooMuchOwedPausesReading) {
    연결 c(-1, 7, QStringLiteral("peer"));
    for (int i = 0; i < 3; ++i) {
        c.칸추가();
    }
    EXPECT_TRUE(c.밀렸다(3));
    EXPECT_FALSE(c.밀렸다(4));
    연결 reader(-1, 8, QStringLiteral("peer"));
    reader.칸채우기(reader.칸추가(), QByteArray(연결::kMaxPendingOutput + 1, 'r'));
    reader.준비된응답옮기기();
    EXPECT_TRUE(reader.밀렸다(32)) << "a peer that does not read its replies";
}

// Each address has its own connections and its own sign-ups; a sign-up minute starts with the
// first sign-up after the last one ended, and what is kept of an address goes with it.
TEST(AddressLimits, EachAddressHasItsOwnConnectionsAndSignUpMinute) {
    using namespace std::chrono_literals;
    주소별제한 limits({.연결최대 = 2, .분당가입 = 3});
    int open = 0;
    const QString a = QStringLiteral("10.0.0.1"), b = QStringLiteral("[::1]");
    EXPECT_TRUE(limits.연결잡기(a, open));
    EXPECT_TRUE(limits.연결잡기(a, open));
    EXPECT_FALSE(limits.연결잡기(a, open));
    EXPECT_EQ(open, 2);
    EXPECT_TRUE(limits.연결잡기(b, open)) << "another address is not held to a's fill";
    limits.연결놓기(a);
    EXPECT_TRUE(limits.연결잡기(a, open));
    limits.연결놓기(a);
    limits.연결놓기(a);
    limits.연결놓기(b);
    EXPECT_EQ(limits.연결주소수(), 0) << "an address with nothing open is forgotten";
    limits.연결놓기(b); // one release too many takes nothing below zero
    EXPECT_TRUE(limits.연결잡기(b, open));
    EXPECT_EQ(open, 1);

    const 주소별제한::시각 t0{};
    struct Step {
        std::chrono::milliseconds at;
        const QString* from;
        bool allowed;
    };
    const Step steps[] = {
        {0ms, &a, true}, {10s, &a, true},      {20s, &a, true},       {30s, &a, false},
        {30s, &b, true}, {59999ms, &a, false}, {60s, &a, true},       {61s, &a, true},
        {62s, &a, true}, {63s, &a, false},     {119999ms, &a, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(limits.가입허용(*s.from, t0 + s.at), s.allowed)
            << s.from->toStdString() << " at " << s.at.count() << " ms";
    }
    limits.잊기(t0 + 90s);
    EXPECT_EQ(limits.가입주소수(), 1) << "b's minute is over, a's runs until 120 s";
    limits.잊기(t0 + 120s);
    EXPECT_EQ(limits.가입주소수(), 0);
    EXPECT_TRUE(limits.가입허용(a, t0 + 120s));
}

TEST(AddressLimits, OneClientIsOneKeyHoweverItsAddressIsWritten) {
    const struct {
        const char* address;
        int prefix;
        const char* key;
    } cases[] = {
        {"192.0.2.7:4000", 64, "192.0.2.7"},
        {"192.0.2.7", 64, "192.0.2.7"},
        {"[::ffff:192.0.2.7]:4000", 64, "192.0.2.7"},
        {"[::FFFF:c000:207]:1", 128, "192.0.2.7"},
        {"[2001:db8:1:2:aaaa::1]:5", 64, "2001:db8:1:2::/64"},
        {"[2001:db8:1:2:ffff:ffff:ffff:ffff]:5", 64, "2001:db8:1:2::/64"},
        {"[2001:0DB8:1:2::7]:5", 64, "2001:db8:1:2::/64"},
        {"[2001:db8:1:3::1]:5", 64, "2001:db8:1:3::/64"},
        {"[2001:db8:1:2::1]:5", 48, "2001:db8:1::/48"},
        {"[2001:db8:1:2::1]:5", 56, "2001:db8:1::/56"},
        {"[2001:db8:1:2::1]:5", 128, "2001:db8:1:2::1/128"},
        {"[::1]:5", 64, "::/64"},
        {"[::1]", 128, "::1/128"},
        {"peer", 64, "peer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(제한키(QString::fromLatin1(c.address), c.prefix), QString::fromLatin1(c.key))
            << c.address << " /" << c.prefix;
    }
}

// The spellings one client could use to pass for many: each limit counts them as one.
TEST(AddressLimits, SpellingsOfOneClientShareEveryLimit) {
    using namespace std::chrono_literals;
    const QStringList spellings[] = {
        {QStringLiteral("192.0.2.7:1"), QStringLiteral("[::ffff:192.0.2.7]:2"),
         QStringLiteral("192.0.2.7:3"), QStringLiteral("[::ffff:c000:207]:4")},
        {QStringLiteral("[2001:db8:0:1::1]:1"), QStringLiteral("[2001:db8:0:1::2]:1"),
         QStringLiteral("[2001:db8:0:1:8000::3]:1"), QStringLiteral("[2001:db8:0:1::ffff]:1")},
    };
    const 주소별제한::시각 t0{};
    for (const QStringList& client : spellings) {
        SCOPED_TRACE(client.first().toStdString());
        주소별제한 limits(
            {.연결최대 = 2, .분당가입 = 2, .초당새연결 = 2, .헤더대기최대 = 2, .v6접두길이 = 64});
        int n = 0;
        std::vector<bool> connections, signups, newOnes, waiting;
        for (const QString& a : client) {
            connections.push_back(limits.연결잡기(a, n));
            signups.push_back(limits.가입허용(a, t0));
            newOnes.push_back(limits.새연결허용(a, t0));
            waiting.push_back(limits.헤더대기잡기(a, n));
        }
        const std::vector<bool> twoOfFour{true, true, false, false};
        EXPECT_EQ(connections, twoOfFour);
        EXPECT_EQ(signups, twoOfFour);
        EXPECT_EQ(newOnes, twoOfFour);
        EXPECT_EQ(waiting, twoOfFour);
        // Released under another spelling, the place is the client's again.
        limits.연결놓기(client.last());
        limits.헤더대기놓기(client.last());
        EXPECT_TRUE(limits.연결잡기(client.first(), n));
        EXPECT_TRUE(limits.헤더대기잡기(client.first(), n));
    }
    // The next /64 is another client.
    주소별제한 limits({.초당새연결 = 1});
    EXPECT_TRUE(limits.새연결허용(QStringLiteral("[2001:db8:0:1::1]:1"), t0));
    EXPECT_TRUE(limits.새연결허용(QStringLiteral("[2001:db8:0:2::1]:1"), t0));
    EXPECT_FALSE(limits.새연결허용(QStringLiteral("[2001:db8:0:1::9]:1"), t0 + 999ms));
    EXPECT_TRUE(limits.새연결허용(QStringLiteral("[2001:db8:0:1::9]:1"), t0 + 1s));
    limits.잊기(t0 + 1500ms);
    EXPECT_EQ(limits.새연결주소수(), 1) << "the second /64's second is over";
    limits.잊기(t0 + 2s);
    EXPECT_EQ(limits.새연결주소수(), 0);
}

// The workers' queue gives each client its share, not each spelling of it.
TEST(AddressLimits, TheQueueShareIsPerClient) {
    서버설정 settings;
    settings.주소당대기최대 = 2;
    저장소상태 storeState{std::chrono::milliseconds(0)};
    작업자풀 pool(
        settings, storeState, {}, [](const QString&, const QString&) { return QByteArray(); },
        [] {});
    const QString spellings[] = {QStringLiteral("[2001:db8::1]:1"),
                                 QStringLiteral("[2001:db8::2]:2"),
                                 QStringLiteral("[2001:db8::3]:3")};
    std::vector<bool> taken;
    quint64 connection = 1;
    for (const QString& a : spellings) {
        taken.push_back(pool.맡기기(작업{connection++, "k", 코드_로그인, {}, a, {}}));
    }
    EXPECT_EQ(taken, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(pool.맡기기(작업{9, "k", 코드_로그인, {}, QStringLiteral("[2001:db9::1]:1"), {}}))
        << "another network is another client";
    EXPECT_EQ(pool.취소(1, spellings[0]).size(), 1u);
    EXPECT_TRUE(pool.맡기기(작업{10, "k", 코드_로그인, {}, spellings[2], {}}));
    EXPECT_EQ(pool.대기수(), 3);
}

class LoginRules : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<회원저장소>(freshStore());
        store->스키마준비();
        회원정보 m;
        m.아이디 = QStringLiteral("kim");
        m.암호해시 = 암호해시::만들기(QStringLiteral("secret99"), {});
        m.가입시각 = 1;
        ASSERT_TRUE(store->회원추가(m, false));
        설정.잠금 = 잠금규칙{3, 60'000, 600'000};
        fake = 가짜해시만들기(설정.비용);
    }
    처리결과 로그인(const QString& pw, qint64 at) {
        NameValueList request;
        request.setValue(QStringLiteral("아이디"), QStringLiteral("kim"));
        request.setValue(QStringLiteral("암호"), pw);
        return 로그인처리(*store, 설정, request, QStringLiteral("127.0.0.1:1"), fake, at);
    }

    std::unique_ptr<회원저장소> store;
    처리설정 설정;
    QByteArray fake;
};

TEST_F(LoginRules, FailuresCountWithinTheirWindowAndTheLockEndsOnTime) {
    const qint64 t0 = 1'700'000'000'000;
    // Two failures, then the window passes: they no longer count, and a new window starts.
    EXPECT_EQ(로그인(QStringLiteral("guess"), t0).종류, 처리결과종류::거절);
    EXPECT_EQ(로그인(QStringLiteral("guess"), t0 + 1'000).종류, 처리결과종류::거절);
    EXPECT_EQ(로그인(QStringLiteral("guess"), t0 + 61'001).종류, 처리결과종류::거절);
    EXPECT_EQ(로그인(QStringLiteral("guess"), t0 + 62'000).종류, 처리결과종류::거절);
    // The third within that window locks the ID, the right password included, for ten minutes.
    const qint64 lockedAt = t0 + 63'000;
    EXPECT_EQ(로그인(QStringLiteral("guess"), lockedAt).종류, 처리결과종류::잠김);
    const 처리결과 locked = 로그인(QStringLiteral("secret99"), lockedAt + 599'000);
    EXPECT_EQ(locked.종류, 처리결과종류::잠김);
    EXPECT_TRUE(locked.본문.contains(QStringLiteral("1분"))) << locked.본문.toStdString();
    EXPECT_EQ(로그인(QStringLiteral("secret99"), lockedAt + 600'001).종류, 처리결과종류::성공);
}

TEST_F(LoginRules, TheRightPasswordClearsTheFailuresBeforeIt) {
    const qint64 t0 = 1'700'000'000'000;
    // Two failures and a success, three times within one window: had a success left the
    // count, the second round's first failure would be the third, and lock the ID.
    for (const qint64 round : {t0, t0 + 10'000, t0 + 20'000}) {
        EXPECT_EQ(로그인(QStringLiteral("guess"), round).종류, 처리결과종류::거절);
        EXPECT_EQ(로그인(QStringLiteral("guess"), round + 1'000).종류, 처리결과종류::거절);
        EXPECT_EQ(로그인(QStringLiteral("secret99"), round + 2'000).종류, 처리결과종류::성공);
    }
}

struct LogTextCase {
    const char* name;
    QString text;
    QString logged;
};

// A value from a peer stays inside its quotes on one line, and every backslash in the log
// starts an escape of fixed length, so a reader can always tell what the peer sent.
TEST(LogText, PeerValuesCannotEndTheirFieldOrTheLine) {
    const LogTextCase cases[] = {
        {"plain", QStringLiteral("김철수-PC"), QStringLiteral("김철수-PC")},
        {"quote", QStringLiteral("PC\" peer=6.6.6.6"), QStringLiteral("PC\\x22 peer=6.6.6.6")},
        {"backslash", QStringLiteral("C:\\x"), QStringLiteral("C:\\x5cx")},
        {"an escape typed by the peer", QStringLiteral("\\x22"), QStringLiteral("\\x5cx22")},
        {"line break", QStringLiteral("a\r\nb"), QStringLiteral("a\\x0d\\x0ab")},
        {"delete", QStringLiteral("a\x7f"), QStringLiteral("a\\x7f")},
        // Right-to-left override: escaped with four digits, so it cannot be read as "\x20"
        // followed by "2e".
        {"format character", QString(QChar(0x202e)) + QStringLiteral("2e"),
         QStringLiteral("\\u202e2e")},
        {"soft hyphen", QString(QChar(0xad)), QStringLiteral("\\xad")},
        {"cut", QString(70, QLatin1Char('a')), QString(64, QLatin1Char('a')) + QStringLiteral("…")},
    };
    for (const LogTextCase& c : cases) {
        EXPECT_EQ(서버로그::안전하게(c.text), c.logged) << c.name;
    }
}

TEST(Metrics, TextCountsByCodeAndResultAndKeepsTheHistogramWhole) {
    서버지표 m;
    m.요청(코드_로그인, 서버지표::결과::성공);
    m.요청(코드_로그인, 서버지표::결과::성공);
    m.요청(QStringLiteral("123456"), 서버지표::결과::모르는요청);
    m.요청(QStringLiteral("654321"), 서버지표::결과::모르는요청);
    m.로그인끝(처리결과종류::성공, std::chrono::milliseconds(3));
    m.로그인끝(처리결과종류::잠김, std::chrono::milliseconds(300));
    m.로그인끝(처리결과종류::거절, std::chrono::seconds(30));
    m.연결수(4);
    m.대기작업함수([] { return 2; });
    const QString text = QString::fromUtf8(m.텍스트());
    for (const char* line : {
             "dorvan_requests_total{code=\"100001\",result=\"ok\"} 2\n",
             // Unknown codes share one label value.
             "dorvan_requests_total{code=\"other\",result=\"unknown\"} 2\n",
             "dorvan_logins_total{result=\"accepted\"} 1\n",
             "dorvan_logins_total{result=\"locked\"} 1\n",
             "dorvan_signups_total{result=\"accepted\"} 0\n",
             "dorvan_open_connections 4\n",
             "dorvan_hash_jobs_queued 2\n",
             "dorvan_login_duration_seconds_bucket{le=\"0.005\"} 1\n",
             "dorvan_login_duration_seconds_bucket{le=\"0.25\"} 1\n",
             "dorvan_login_duration_seconds_bucket{le=\"0.5\"} 2\n",
             "dorvan_login_duration_seconds_bucket{le=\"10\"} 2\n",
             "dorvan_login_duration_seconds_bucket{le=\"+Inf\"} 3\n",
             "dorvan_login_duration_seconds_count 3\n",
             "dorvan_login_duration_seconds_sum 30.303000\n",
             "# TYPE dorvan_login_duration_seconds histogram\n",
         }) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\nin:\n"
                                                            << text.toStdString();
    }
}

} // namespace
