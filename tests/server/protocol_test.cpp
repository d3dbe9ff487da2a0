// The server over real sockets, as launchers see it: replies, texts, limits and bad peers.

#include "fresh_store.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "server/암호해시.h"
#include "server/회원규칙.h"
#include "server/회원서버.h"
#include "tests/support/frame_client.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <zlib.h>

namespace {

const QString k아이디 = QStringLiteral("아이디");
const QString k결과 = QStringLiteral("결과");
const QString k블럭 = QStringLiteral("블럭");

class Protocol : public ::testing::Test {
protected:
    void SetUp() override {
        storePath = freshStore();
        store = std::make_unique<회원저장소>(storePath);
        store->스키마준비();
    }
    void TearDown() override {
        if (server) {
            server->멈춤요청();
            EXPECT_TRUE(server->기다리기(30'000));
        }
    }
    void start(const std::function<void(서버설정&)>& adjust = {}) {
        서버설정 config;
        config.듣기주소 = QStringLiteral("127.0.0.1:0");
        config.저장소주소 = storePath;
        // These tests send more sign-ups than one address may in a minute in service.
        config.주소당분당가입 = 1000;
        if (adjust) {
            adjust(config);
        }
        server = std::make_unique<회원서버>(config);
        server->시작();
    }
    void addAccount(const QString& id, const QString& pw, 해시비용 cost = {}) {
        회원정보 m;
        m.아이디 = id;
        m.암호해시 = 암호해시::만들기(pw, cost);
        m.가입시각 = 1;
        ASSERT_TRUE(store->회원추가(m, false));
    }
    Reply exchange(FrameClient& c, const QString& code, const QString& body = {}) {
        c.send(code, body);
        auto r = c.receive();
        EXPECT_TRUE(r.has_value()) << "no reply to " << code.toStdString();
        if (!r) {
            return {};
        }
        EXPECT_EQ(r->code, code);
        return *r;
    }

    QString storePath;
    std::unique_ptr<회원저장소> store;
    std::unique_ptr<회원서버> server;
};

struct SignUpCase {
    const char* name;
    QString id, pw, phone, rec;
    QString expected; // the exact result text
};

TEST_F(Protocol, SignUpChecksEachFieldAndNamesTheOneAtFault) {
    start();
    addAccount(QStringLiteral("taken"), QStringLiteral("secret99"));
    const QString ok = QStringLiteral("01098765432");
    const QString pw = QStringLiteral("secret99");
    const QString suwon = QStringLiteral("수원");
    const SignUpCase cases[] = {
        {"plain", QStringLiteral("kim"), pw, ok, suwon, 결과문::성공},
        {"hyphen_after_010", QStringLiteral("kim2"), pw, QStringLiteral("010-1234-5678"), suwon,
         결과문::성공},
        {"ten_digits_011_5", QStringLiteral("kim3"), pw, QStringLiteral("0115123456"), suwon,
         결과문::성공},
        {"letters_are_not_checked", QStringLiteral("kim4"), pw, QStringLiteral("010abcdefg"), suwon,
         결과문::성공},
        {"recommended_by_an_account", QStringLiteral("kim5"), pw, ok, QStringLiteral("taken"),
         결과문::성공},
        {"fourth_digit_1", QStringLiteral("lee1"), pw, QStringLiteral("01012345678"), suwon,
         결과문::전화번호형식},
        {"nine_characters", QStringLiteral("lee2"), pw, QStringLiteral("010987654"), suwon,
         결과문::전화번호형식},
        {"starts_02", QStringLiteral("lee3"), pw, QStringLiteral("0298765432"), suwon,
         결과문::전화번호형식},
        {"no_phone", QStringLiteral("lee4"), pw, QString(), suwon, 결과문::전화번호형식},
        {"id_taken", QStringLiteral("taken"), pw, ok, suwon, 결과문::아이디중복},
        {"id_missing", QString(), pw, ok, suwon, 결과문::아이디형식},
        {"id_with_equals", QStringLiteral("a=b"), pw, ok, suwon, 결과문::아이디형식},
        {"id_with_tab", QStringLiteral("a\tb"), pw, ok, suwon, 결과문::아이디형식},
        {"id_leading_space", QStringLiteral(" kim"), pw, ok, suwon, 결과문::아이디형식},
        {"id_too_long", QString(33, QLatin1Char('x')), pw, ok, suwon, 결과문::아이디형식},
        {"password_short", QStringLiteral("park1"), QStringLiteral("12345"), ok, suwon,
         결과문::암호형식},
        {"recommender_unknown", QStringLiteral("park2"), pw, ok, QStringLiteral("부산"),
         결과문::추천인모름},
        {"recommender_missing", QStringLiteral("park3"), pw, ok, QString(), 결과문::추천인없음},
    };
    FrameClient client(server->포트());
    for (const SignUpCase& c : cases) {
        const Reply r = exchange(client, 코드_회원가입, signupBody(c.id, c.pw, c.phone, c.rec));
        EXPECT_EQ(r.body, QStringLiteral("결과=") + c.expected + QStringLiteral("\r\n")) << c.name;
    }
    EXPECT_TRUE(store->회원찾기(QStringLiteral("kim2")).has_value());
    EXPECT_FALSE(store->회원찾기(QStringLiteral("lee1")).has_value());
}

// The sign-up window moves the focus by what a text contains: "아이디" first, then "추천인".
TEST_F(Protocol, RefusalTextsNameOnlyTheFieldAtFault) {
    for (const QString& t : {결과문::아이디형식, 결과문::아이디중복}) {
        EXPECT_TRUE(t.contains(k아이디)) << t.toStdString();
    }
    for (const QString& t : {결과문::추천인없음, 결과문::추천인모름}) {
        EXPECT_TRUE(t.contains(QStringLiteral("추천인")) && !t.contains(k아이디))
            << t.toStdString();
    }
    for (const QString& t : {결과문::암호형식, 결과문::전화번호형식, 결과문::혼잡, 결과문::서버오류,
                             결과문::읽을수없음}) {
        EXPECT_FALSE(t.contains(k아이디) || t.contains(QStringLiteral("추천인")))
            << t.toStdString();
    }
}

TEST_F(Protocol, TwoSimultaneousSignUpsOfOneIdGetExactlyOneSuccess) {
    start();
    constexpr int kClients = 6;
    std::vector<QString> results(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            FrameClient c(server->포트());
            c.send(코드_회원가입,
                   signupBody(QStringLiteral("race"), QStringLiteral("secret%1x").arg(i),
                              QStringLiteral("01098765432"), QStringLiteral("수원")));
            const auto r = c.receive(30'000);
            results[size_t(i)] = r ? r->value(k결과) : QStringLiteral("no reply");
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), 결과문::성공), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), 결과문::아이디중복), kClients - 1);
}

TEST_F(Protocol, LoginAcceptsRefusesAndRecords) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    FrameClient client(server->포트());
    EXPECT_EQ(
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")))
            .body,
        QStringLiteral("블럭=0\r\n결과=성공\r\n"));
    // Wrong password and unknown ID read the same, so replies do not tell which IDs exist.
    const Reply wrong =
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret98")));
    const Reply unknown = exchange(client, 코드_로그인,
                                   loginBody(QStringLiteral("nobody"), QStringLiteral("secret99")));
    const Reply noPassword =
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QString()));
    for (const Reply& r : {wrong, unknown, noPassword}) {
        EXPECT_EQ(r.body,
                  QStringLiteral("블럭=0\r\n결과=") + 결과문::로그인실패 + QStringLiteral("\r\n"));
    }
    const auto records = store->최근로그인(QStringLiteral("kim"), 10);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].결과, QStringLiteral("암호틀림"));
    EXPECT_EQ(records[1].결과, QStringLiteral("성공"));
    EXPECT_EQ(records[1].컴퓨터시리얼, QStringLiteral("-559038737"));
    EXPECT_TRUE(records[1].접속주소.startsWith(QStringLiteral("127.0.0.1:")));
}

TEST_F(Protocol, BlockedAccountIsToldSoOnlyWithTheRightPassword) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    store->블럭설정(QStringLiteral("kim"), true);
    FrameClient client(server->포트());
    const Reply right =
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")));
    EXPECT_EQ(right.value(k블럭), QStringLiteral("1"));
    EXPECT_EQ(right.value(k결과), 결과문::블럭됨);
    const Reply wrong =
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("guess123")));
    EXPECT_EQ(wrong.value(k블럭), QStringLiteral("0"));
    EXPECT_EQ(wrong.value(k결과), 결과문::로그인실패);
}

TEST_F(Protocol, RepeatedFailuresLockTheIdEvenForTheRightPassword) {
    start([](서버설정& c) { c.처리.잠금 = 잠금규칙{3, 60'000, 600'000}; });
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    FrameClient client(server->포트());
    const QString locked = QStringLiteral("로그인에 여러 번 실패하여");
    for (const QString& id : {QStringLiteral("kim"), QStringLiteral("ghost")}) {
        EXPECT_EQ(
            exchange(client, 코드_로그인, loginBody(id, QStringLiteral("guess1"))).value(k결과),
            결과문::로그인실패);
        EXPECT_EQ(
            exchange(client, 코드_로그인, loginBody(id, QStringLiteral("guess2"))).value(k결과),
            결과문::로그인실패);
        // The third failure locks; an ID that does not exist locks the same way.
        const QString third =
            exchange(client, 코드_로그인, loginBody(id, QStringLiteral("guess3"))).value(k결과);
        EXPECT_TRUE(third.startsWith(locked)) << third.toStdString();
        EXPECT_TRUE(third.contains(QStringLiteral("10분"))) << third.toStdString();
    }
    EXPECT_TRUE(
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")))
            .value(k결과)
            .startsWith(locked));
    // Lifting the lock (as "dorvan-admin user passwd" does) lets the right password in again.
    store->실패지우기(QStringLiteral("kim"));
    EXPECT_EQ(
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")))
            .value(k결과),
        결과문::성공);
}

// A client that keeps logging in to a locked ID cannot grow the store: the refusals of one
// lock share one record, which counts them, and the next lock starts a record of its own.
TEST_F(Protocol, RefusalsOfALockedIdShareOneRecordPerLock) {
    start([](서버설정& c) { c.처리.잠금 = 잠금규칙{2, 60'000, 600'000}; });
    const QString id = QStringLiteral("kim");
    addAccount(id, QStringLiteral("secret99"));
    FrameClient client(server->포트());
    const QString locked = QStringLiteral("로그인에 여러 번 실패하여");
    const auto lockOut = [&] {
        exchange(client, 코드_로그인, loginBody(id, QStringLiteral("guess1")));
        ASSERT_TRUE(exchange(client, 코드_로그인, loginBody(id, QStringLiteral("guess2")))
                        .value(k결과)
                        .startsWith(locked));
    };
    const auto lockedRecord = [&] {
        QList<로그인기록> out;
        for (const 로그인기록& r : store->최근로그인(id, 1000)) {
            if (r.결과 == QStringLiteral("잠김")) {
                out << r;
            }
        }
        return out;
    };
    lockOut();
    // Every frame differs (its computer name), so none is taken for a resend of another.
    constexpr int kFlood = 60;
    QByteArray burst;
    for (int i = 0; i < kFlood; ++i) {
        burst += 전송프레임(
            코드_로그인, loginBody(id, QStringLiteral("secret99"), QStringLiteral("PC-%1").arg(i)));
    }
    client.sendRaw(burst);
    for (int i = 0; i < kFlood; ++i) {
        const auto r = client.receive();
        ASSERT_TRUE(r) << i;
        EXPECT_TRUE(r->value(k결과).startsWith(locked)) << i;
    }
    auto refusals = lockedRecord();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0].횟수, kFlood);
    // The record keeps the machine of the refusal stored first, which is not always the one
    // sent first: the workers store the flood's refusals side by side.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^PC-\\d+$")).match(refusals[0].컴퓨터이름).hasMatch())
        << refusals[0].컴퓨터이름.toStdString();
    EXPECT_EQ(store->최근로그인(id, 1000).size(), 3);

    store->실패지우기(id);
    lockOut();
    exchange(client, 코드_로그인, loginBody(id, QStringLiteral("secret99")));
    refusals = lockedRecord();
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals[0].횟수, 1);
    EXPECT_EQ(refusals[1].횟수, kFlood);
}

// The server's housekeeping drops what the history no longer keeps, while it serves.
TEST_F(Protocol, LoginRecordsPastTheirKeepingAreDroppedWhileServing) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24 * 60 * 60'000;
    for (const qint64 at : {now - 31 * day, now - 29 * day}) {
        로그인기록 r;
        r.아이디 = QStringLiteral("kim");
        r.시각 = at;
        r.결과 = QStringLiteral("성공");
        store->로그인기록추가(r, 기록보관규칙{});
    }
    start([day](서버설정& c) { c.처리.기록보관.보관ms = 30 * day; });
    ASSERT_TRUE(
        waitUntil([&] { return store->최근로그인(QStringLiteral("kim"), 10).size() == 1; }));
    EXPECT_EQ(store->최근로그인(QStringLiteral("kim"), 10)[0].시각, now - 29 * day);
}

TEST_F(Protocol, LoginStoresAFreshHashWhenTheCostChanged) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"),
               해시비용{3, std::size_t(19) * 1024 * 1024});
    ASSERT_TRUE(store->회원찾기(QStringLiteral("kim"))->암호해시.contains("t=3"));
    FrameClient client(server->포트());
    EXPECT_EQ(
        exchange(client, 코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")))
            .value(k결과),
        결과문::성공);
    const QByteArray hash = store->회원찾기(QStringLiteral("kim"))->암호해시;
    EXPECT_TRUE(hash.startsWith("$argon2id$") && hash.contains("m=19456,t=2")) << hash.constData();
    EXPECT_TRUE(암호해시::확인(hash, QStringLiteral("secret99")));
}

// The launcher resends a login it got no answer to: both requests are answered, by one check.
TEST_F(Protocol, IdenticalLoginInFlightIsAnsweredWithoutHashingAgain) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    FrameClient client(server->포트());
    const QByteArray frame =
        전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")));
    client.sendRaw(frame + frame);
    for (int i = 0; i < 2; ++i) {
        const auto r = client.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, QStringLiteral("블럭=0\r\n결과=성공\r\n"));
    }
    EXPECT_EQ(store->최근로그인(QStringLiteral("kim"), 10).size(), 1);
    // A login that differs (another computer name) is a request of its own.
    client.sendRaw(
        frame + 전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99"),
                                                  QStringLiteral("PC-2"))));
    ASSERT_TRUE(client.receive());
    ASSERT_TRUE(client.receive());
    EXPECT_EQ(store->최근로그인(QStringLiteral("kim"), 10).size(), 3);
}

TEST_F(Protocol, RepliesKeepRequestOrderOnAConnection) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    FrameClient client(server->포트());
    // The login takes a hash's time; the version and date after it are ready at once.
    client.sendRaw(
        전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99"))) +
        전송프레임(코드_버젼, {}) + 전송프레임(코드_서버날짜, {}) +
        전송프레임(코드_회원가입,
                   signupBody(QStringLiteral("lee"), QStringLiteral("secret99"),
                              QStringLiteral("01098765432"), QStringLiteral("kim"))) +
        전송프레임(코드_버젼, {}));
    QStringList codes;
    for (int i = 0; i < 5; ++i) {
        const auto r = client.receive();
        ASSERT_TRUE(r);
        codes << r->code;
    }
    EXPECT_EQ(codes,
              (QStringList{코드_로그인, 코드_버젼, 코드_서버날짜, 코드_회원가입, 코드_버젼}));
}

TEST_F(Protocol, VersionLinesAreAbsentWhileUnsetAndFollowTheStore) {
    start([](서버설정& c) { c.릴리스갱신ms = 50; });
    FrameClient client(server->포트());
    EXPECT_EQ(exchange(client, 코드_버젼).body, QString());
    store->릴리스설정({QStringLiteral("3.1"), QStringLiteral("merovan-3.1.zip")});
    EXPECT_TRUE(waitUntil([&] {
        return exchange(client, 코드_버젼).value(QStringLiteral("버젼")) == QStringLiteral("3.1");
    }));
    EXPECT_EQ(exchange(client, 코드_버젼).value(QStringLiteral("파일명")),
              QStringLiteral("merovan-3.1.zip"));
}

TEST_F(Protocol, DateIsIsoWithOffsetAndNow) {
    start();
    FrameClient client(server->포트());
    const QString text = exchange(client, 코드_서버날짜).body;
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
    EXPECT_TRUE(iso.match(text).hasMatch()) << text.toStdString();
    const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    ASSERT_TRUE(when.isValid());
    EXPECT_LT(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

QByteArray compressed(const QByteArray& plain) {
    uLongf len = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(len), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len,
              reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), 9);
    out.resize(qsizetype(len));
    return out;
}

// Bad peers, one after another, while a well-behaved launcher stays connected and served.
TEST_F(Protocol, BadFramesCostTheirSenderAtMostItsConnection) {
    start();
    FrameClient good(server->포트());
    ASSERT_TRUE(exchange(good, 코드_버젼).code == 코드_버젼);

    FrameClient odd(server->포트());
    // No six-digit code: not answered, connection kept.
    odd.sendRaw("ab<End>");
    odd.sendRaw("hello world<End>");
    // Unknown code: answered with its own code.
    EXPECT_EQ(exchange(odd, QStringLiteral("123456")).value(k결과), 결과문::모르는요청);
    // Bodies that do not inflate: a login is answered as unreadable, a version as usual.
    odd.sendRaw(QByteArray("100001") + "\x12\x34\x56\x78not zlib" + "<End>");
    auto r = odd.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body,
              QStringLiteral("블럭=0\r\n결과=") + 결과문::읽을수없음 + QStringLiteral("\r\n"));
    odd.sendRaw(QByteArray("120001") + "garbage" + "<End>");
    r = odd.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 코드_버젼);

    // A frame that never ends is cut off at the cap.
    FrameClient endless(server->포트());
    endless.sendRaw(QByteArray("120001") + QByteArray(70 * 1024, 'x'));
    EXPECT_TRUE(endless.waitClosed());
    // A small body that inflates beyond the cap.
    FrameClient bomb(server->포트());
    bomb.sendRaw(QByteArray("100001") + compressed(QByteArray(200 * 1024, 'a')) + "<End>");
    EXPECT_TRUE(bomb.waitClosed());
    // Half a frame, then gone.
    {
        FrameClient truncated(server->포트());
        truncated.sendRaw(
            전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("x")))
                .left(20));
    }

    EXPECT_EQ(exchange(odd, 코드_버젼).code, 코드_버젼);
    EXPECT_EQ(exchange(good, 코드_서버날짜).code, 코드_서버날짜);
    EXPECT_EQ(
        exchange(good, 코드_로그인, loginBody(QStringLiteral("nobody"), QStringLiteral("secret99")))
            .value(k결과),
        결과문::로그인실패);
}

// The terminator counts only from the seventh byte on: "<End>" inside the first six bytes
// does not end a frame, and a frame split across many writes is still one frame.
TEST_F(Protocol, FramesAreCutByTheLaunchersRule) {
    start();
    FrameClient client(server->포트());
    // "1<End>" followed by more: the code "1<End>" is not six digits, so it is dropped as a
    // malformed frame, and the frame after it is answered.
    client.sendRaw(QByteArray("1<End>xx<End>"));
    const QByteArray frame = 전송프레임(코드_버젼, {});
    for (const char byte : frame) {
        client.sendRaw(QByteArray(1, byte));
    }
    const auto r = client.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 코드_버젼);
}

// The server never guesses what a client meant. A body that is not text in the code page (a
// byte outside it, a lead byte without its trail byte) or that holds a NUL is refused whole:
// read leniently, "\x80" and "?" would be one account, and a NUL would cut a body short to a
// request the client never sent.
TEST_F(Protocol, BodiesThatAreNotExactlyCodePageTextAreRefused) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    const QByteArray signupRest =
        codepage::encode(u"암호=secret99\r\n전화번호=01098765432\r\n추천인=수원\r\n");
    const QByteArray 아이디 = codepage::encode(u"아이디=");
    const QByteArray 암호 = codepage::encode(u"암호=");
    struct Case {
        const char* name;
        QString code;
        QByteArray body;
    };
    const Case cases[] = {
        {"sign-up, byte outside the code page", 코드_회원가입, 아이디 + "\x80\r\n" + signupRest},
        {"sign-up, NUL inside the ID", 코드_회원가입,
         아이디 + QByteArray("nul\0tail\r\n", 10) + signupRest},
        {"sign-up, lead byte at the end", 코드_회원가입, signupRest + 아이디 + "ab\xB0"},
        {"sign-up, lead byte without its trail", 코드_회원가입, 아이디 + "a\xB0\r\n" + signupRest},
        {"login, NUL after the password", 코드_로그인,
         아이디 + "kim\r\n" + 암호 + QByteArray("secret99\r\n\0junk", 15)},
        {"login, byte outside the code page", 코드_로그인,
         아이디 + "kim\x80\r\n" + 암호 + "secret99\r\n"},
    };
    FrameClient client(server->포트());
    for (const Case& c : cases) {
        client.sendRaw(c.code.toLatin1() + compressed(c.body) + kFrameTerminator);
        const auto r = client.receive();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->code, c.code) << c.name;
        EXPECT_EQ(r->value(k결과), 결과문::읽을수없음) << c.name;
        if (c.code == 코드_로그인) {
            EXPECT_EQ(r->value(k블럭), QStringLiteral("0")) << c.name;
        }
    }
    const auto members = store->회원목록();
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].아이디, QStringLiteral("kim"));
    EXPECT_TRUE(store->최근로그인(QStringLiteral("kim"), 10).isEmpty());
    // "?" is an ID of its own.
    EXPECT_EQ(exchange(client, 코드_회원가입,
                       signupBody(QStringLiteral("?"), QStringLiteral("secret99"),
                                  QStringLiteral("01098765432"), QStringLiteral("수원")))
                  .value(k결과),
              결과문::성공);
}

TEST_F(Protocol, ManyPipelinedRequestsAreAllAnswered) {
    start();
    FrameClient client(server->포트());
    // Far more than the per-connection limit of waiting requests, in one write.
    QByteArray burst;
    for (int i = 0; i < 500; ++i) {
        burst += 전송프레임(i % 2 ? 코드_버젼 : 코드_서버날짜, {});
    }
    client.sendRaw(burst);
    for (int i = 0; i < 500; ++i) {
        const auto r = client.receive();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->code, i % 2 ? 코드_버젼 : 코드_서버날짜);
    }
}

TEST_F(Protocol, StopAnswersWhatIsInFlightThenCloses) {
    start();
    addAccount(QStringLiteral("kim"), QStringLiteral("secret99"));
    FrameClient busy(server->포트());
    FrameClient idle(server->포트());
    ASSERT_TRUE(exchange(idle, 코드_버젼).code == 코드_버젼);
    QByteArray burst;
    for (int i = 0; i < 4; ++i) {
        burst +=
            전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99"),
                                              QStringLiteral("PC-%1").arg(i)));
    }
    busy.sendRaw(burst);
    // Wait until the server has taken the requests (the first one is recorded), then stop.
    ASSERT_TRUE(waitUntil([&] {
        회원저장소 look(storePath);
        return !look.최근로그인(QStringLiteral("kim"), 1).isEmpty();
    }));
    server->멈춤요청();
    for (int i = 0; i < 4; ++i) {
        const auto r = busy.receive(30'000);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value(k결과), 결과문::성공);
    }
    EXPECT_TRUE(busy.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_TRUE(server->기다리기(30'000));
    EXPECT_THROW(FrameClient(server->포트()), DorvanError);
}

TEST_F(Protocol, FullWorkerQueueAnswersBusyAtOnce) {
    start([](서버설정& c) {
        c.작업자수 = 1;
        c.대기작업최대 = 1;
    });
    FrameClient client(server->포트());
    QByteArray burst;
    for (int i = 0; i < 6; ++i) {
        burst += 전송프레임(코드_로그인,
                            loginBody(QStringLiteral("user%1").arg(i), QStringLiteral("secret99")));
    }
    client.sendRaw(burst);
    int busy = 0;
    for (int i = 0; i < 6; ++i) {
        const auto r = client.receive(30'000);
        ASSERT_TRUE(r) << i;
        busy += r->value(k결과) == 결과문::혼잡;
    }
    // One worker and one waiting place: of six at once, at least three find no room.
    EXPECT_GE(busy, 3);
}

} // namespace
