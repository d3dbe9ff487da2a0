// The request dispatch without a socket or a worker thread: frames go in through a connection
// unit, the replies come out of its slots, and the logins and sign-ups wait in a pool that is
// never started, so that each test decides when (and how) a worker answers.

#include "link/ServerUtil.h"
#include "platform/TStringStream.h"
#include "platform/error.h"
#include "server/릴리스감시.h"
#include "server/서버지표.h"
#include "server/연결.h"
#include "server/요청분배.h"
#include "server/작업자풀.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"
#include "tests/support/frame_client.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A request frame as the loop hands it over: code and compressed body, no terminator.
QByteArray requestFrame(const QString& code, const QString& body) {
    // The dispatcher takes a frame as the loop hands it over, without its terminator, so that tail
    // of the frame is chopped off.
    QByteArray wire = 전송프레임(code, body);
    wire.chop(kTerminatorLength);
    return wire;
}

// The replies a connection has ready, in order, read as the launcher reads them.
std::vector<Reply> repliesOut(연결& c) {
    // Ready replies are moved into the outgoing bytes, taken, and marked sent with their full
    // size, so the next call sees only replies that became ready after this one.
    c.준비된응답옮기기();
    QByteArray out = c.보낼바이트().toByteArray();
    c.보냄(out.size());
    std::vector<Reply> replies;
    // Each reply ends in the terminator; its leading kCodeLength bytes are the code, and the frame
    // is then decompressed and its body read as text.
    for (qsizetype at; (at = out.indexOf(kFrameTerminator)) >= 0;) {
        TStringStream frame(out.left(at));
        out.remove(0, at + kTerminatorLength);
        const QString code = QString::fromLatin1(frame.bytes().left(kCodeLength));
        스트림압축풀기(frame);
        replies.push_back({code, 본문텍스트(frame)});
    }
    return replies;
}

// At most two jobs may wait, and one sign-up per minute is allowed from each address, so both
// limits are reached within a few requests.
서버설정 smallSettings() {
    서버설정 s;
    s.대기작업최대 = 2;
    s.주소당분당가입 = 1;
    return s;
}

class Dispatch : public ::testing::Test {
protected:
    // The release registered here is what the version reply must report; the pool is handed to the
    // dispatcher only now because both members are fully constructed by the time the body runs.
    Dispatch() {
        releases.반영(릴리스정보{QStringLiteral("1.00.00.07"), QStringLiteral("Merovan.zip")});
        dispatch.작업자풀연결(pool);
    }

    // Without a time the request is stamped at the clock's zero point; sign-up tests pass later
    // times to move between minutes.
    요청분배::끊을이유 send(const QString& code, const QString& body = {},
                            요청분배::시각 at = 요청분배::시각{}) {
        return dispatch.요청(c, requestFrame(code, body), at);
    }

    // The members are built in declaration order, and each later one takes the earlier ones by
    // reference, so moving settings or dispatch below its users would hand them unbuilt objects.
    서버설정 settings = smallSettings();
    서버지표 metrics;
    릴리스감시 releases{settings};
    주소별제한 limits{주소별제한::설정에서(settings)};
    요청분배 dispatch{settings, releases, metrics, limits};
    저장소상태 storeState{std::chrono::milliseconds(0)};
    // The pool builds its reply frames through the dispatcher's own `응답만들기`, so a worker's answer
    // looks like one the dispatcher built itself.
    작업자풀 pool{settings, storeState, QByteArray("unused"),
                  [this](const QString& code, const QString& body) {
                      return dispatch.응답만들기(code, body);
                  },
                  [] {}};
    연결 c{-1, 5, QStringLiteral("10.0.0.9:4000")};
};

TEST_F(Dispatch, AnswersWhatNeedsNoStoreAtOnceAndInRequestOrder) {
    struct Case {
        const char* what;
        QByteArray frame;
        std::optional<QString> code; // the reply's code; nothing: no reply at all
        QString result;              // "결과" of the reply, when it has one
    };
    QByteArray corrupt =
        requestFrame(코드_로그인, requestBody({{"아이디", "kim"}, {"암호", "pw"}}));
    corrupt[corrupt.size() - 1] ^= 0x55; // the zlib checksum no longer holds
    // Only cases with a code owe a reply; "no six-digit code" gets none, so reply indexes shift
    // past it.
    const Case cases[] = {
        {"version", requestFrame(코드_버젼, {}), 코드_버젼, {}},
        {"date", requestFrame(코드_서버날짜, {}), 코드_서버날짜, {}},
        {"unknown code", requestFrame(QStringLiteral("123456"), {}), QStringLiteral("123456"),
         결과문::모르는요청},
        {"no six-digit code",
         QByteArray("12x456") + requestFrame(코드_버젼, {}).mid(6),
         std::nullopt,
         {}},
        {"login whose body does not decompress", corrupt, 코드_로그인, 결과문::읽을수없음},
        {"sign-up whose body is not text in the code page",
         [] {
             // The explicit length keeps both trailing bytes after the six-digit code; they are
             // not text in the code page.
             TStringStream s(QByteArray("110001\xff\xfe", 8));
             스트림압축(s);
             return s.bytes();
         }(),
         코드_회원가입, 결과문::읽을수없음},
    };
    std::vector<const Case*> answered;
    for (const Case& k : cases) {
        // Every case is answered or dropped without cutting the peer off.
        EXPECT_FALSE(dispatch.요청(c, k.frame, {})) << k.what << ": the peer is kept";
        if (k.code) {
            answered.push_back(&k);
        }
    }
    const std::vector<Reply> replies = repliesOut(c);
    ASSERT_EQ(replies.size(), answered.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Case& k = *answered[i];
        EXPECT_EQ(replies[i].code, *k.code) << k.what;
        if (!k.result.isEmpty()) {
            EXPECT_EQ(replies[i].value(QStringLiteral("결과")), k.result) << k.what;
        }
    }
    // replies[0] answers the version request and replies[1] the date request.
    EXPECT_EQ(replies[0].value(QStringLiteral("버젼")), QStringLiteral("1.00.00.07"));
    EXPECT_EQ(replies[0].value(QStringLiteral("파일명")), QStringLiteral("Merovan.zip"));
    const QDateTime date = QDateTime::fromString(replies[1].body, Qt::ISODate);
    ASSERT_TRUE(date.isValid()) << replies[1].body.toStdString();
    // Within five seconds of now either way.
    EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                    .match(replies[1].body)
                    .hasMatch())
        << "an offset the launcher can turn into UTC: " << replies[1].body.toStdString();
    // replies[3] is the corrupt login: cases 0, 1 and 2 took replies 0 to 2, and case 3 took no
    // reply at all.
    EXPECT_EQ(replies[3].value(QStringLiteral("블럭")), QStringLiteral("0"))
        << "a login answered without the store still says it is not blocked";
    EXPECT_EQ(pool.대기수(), 0) << "nothing unreadable reaches a worker";
}

TEST_F(Dispatch, ABodyInflatingPastTheCapCutsThePeerOff) {
    settings.최대본문 = 1024;
    // 2000 identical characters compress to far below the cap, so only the inflated size can
    // exceed 1024.
    const auto reason = send(코드_로그인, QString(2000, QLatin1Char('a')));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->contains(QStringLiteral("inflates beyond 1024"))) << reason->toStdString();
    EXPECT_EQ(c.기다리는응답(), 0u) << "no slot is owed for it";
}

TEST_F(Dispatch, AWorkersAnswerFillsEverySlotOfTheSameRequestAndNoOther) {
    const QString kim = requestBody({{"아이디", "kim"}, {"암호", "pw"}});
    const QString lee = requestBody({{"아이디", "lee"}, {"암호", "pw"}});
    ASSERT_FALSE(send(코드_로그인, kim));
    ASSERT_FALSE(send(코드_버젼));
    ASSERT_FALSE(send(코드_로그인, kim)); // the launcher's resend of an unanswered login
    ASSERT_FALSE(send(코드_로그인, lee));
    // kim, kim's resend and lee make three logins, but the resend joins kim's job, so two jobs
    // wait.
    EXPECT_EQ(pool.대기수(), 2) << "the resend shares the first one's job";
    EXPECT_TRUE(repliesOut(c).empty()) << "the version reply waits behind the first login";

    완료 done;
    done.연결 = c.id();
    done.코드 = 코드_로그인;
    // The key is the request as the worker got it: take kim's and lee's from the pool's queue.
    const std::vector<QByteArray> keys = pool.취소(c.id(), c.접속주소());
    ASSERT_EQ(keys.size(), 2u);
    done.키 = keys[0];
    done.프레임 = dispatch.응답만들기(코드_로그인, 로그인결과(false, 결과문::성공));
    done.종류 = 처리결과종류::성공;
    // The result is recorded first, then delivered to the connection; delivering it fills both kim
    // slots and so frees the version reply between them.
    dispatch.완료기록(done);
    EXPECT_FALSE(dispatch.완료넣기(c, done));
    const std::vector<Reply> replies = repliesOut(c);
    ASSERT_EQ(replies.size(), 3u) << "kim, version, kim again; lee still waits";
    EXPECT_EQ(replies[0].value(QStringLiteral("결과")), 결과문::성공);
    EXPECT_EQ(replies[1].code, 코드_버젼);
    EXPECT_EQ(replies[2].value(QStringLiteral("결과")), 결과문::성공);

    완료 failed = done;
    failed.키 = keys[1];
    failed.프레임.clear();
    failed.실패 = QStringLiteral("store gone");
    // A completion with no frame and a failure text cannot fill the slot; the dispatcher returns a
    // reason to drop the peer instead.
    const auto reason = dispatch.완료넣기(c, failed);
    ASSERT_TRUE(reason) << "an answer that could not be built costs the peer its connection";
    EXPECT_TRUE(reason->contains(QStringLiteral("store gone")));
}

TEST_F(Dispatch, BusyAndSignUpLimitsAreAnsweredAtOnce) {
    ASSERT_FALSE(send(코드_로그인, requestBody({{"아이디", "a"}})));
    ASSERT_FALSE(send(코드_회원가입, requestBody({{"아이디", "b"}}), 요청분배::시각{} + 1s));
    EXPECT_EQ(pool.대기수(), 2);
    // a and b fill the pool's two places, so c is answered busy at once.
    ASSERT_FALSE(send(코드_로그인, requestBody({{"아이디", "c"}})));
    // d comes 29 seconds after b from the same address; with the pool also full, its reply shows
    // the sign-up limit.
    ASSERT_FALSE(send(코드_회원가입, requestBody({{"아이디", "d"}}), 요청분배::시각{} + 30s));
    pool.취소(c.id(), c.접속주소()); // the workers caught up
    c.진행중.clear();
    // 61 seconds is a full minute after b at 1s, so e is queued rather than limited.
    ASSERT_FALSE(send(코드_회원가입, requestBody({{"아이디", "e"}}), 요청분배::시각{} + 61s));
    EXPECT_EQ(pool.대기수(), 1) << "a new minute allows a sign-up again";

    // Filling a slot with an empty frame lets the replies behind it go out while sending nothing
    // for it.
    c.칸채우기(0, QByteArray()); // a and b will not be answered in this test
    c.칸채우기(1, QByteArray());
    const std::vector<Reply> replies = repliesOut(c);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].value(QStringLiteral("결과")), 결과문::혼잡) << "two jobs already wait";
    EXPECT_EQ(replies[0].value(QStringLiteral("블럭")), QStringLiteral("0"));
    EXPECT_EQ(replies[1].value(QStringLiteral("결과")), 결과문::가입제한)
        << "one sign-up a minute from this address";
}

// After an outage the launchers' retries must get through: a sign-up the server failed is
// given back to its address's minute; one it refused is not.
TEST_F(Dispatch, ASignUpTheServerFailedDoesNotUseUpTheAddressesMinute) {
    const auto at = 요청분배::시각{} + 1s;
    // Each outcome uses its own connection and address, so the minute used in the first pass
    // cannot limit the second.
    for (const auto ended : {처리결과종류::오류, 처리결과종류::거절}) {
        const bool failed = ended == 처리결과종류::오류;
        연결 peer{-1, failed ? 6u : 7u,
                  failed ? QStringLiteral("10.0.0.10:4000") : QStringLiteral("10.0.0.11:4000")};
        ASSERT_FALSE(
            dispatch.요청(peer, requestFrame(코드_회원가입, requestBody({{"아이디", "x"}})), at));
        const std::vector<QByteArray> keys = pool.취소(peer.id(), peer.접속주소());
        ASSERT_EQ(keys.size(), 1u);
        완료 done;
        done.연결 = peer.id();
        done.키 = keys[0];
        done.코드 = 코드_회원가입;
        // The address and receive time tell the dispatcher which address's minute to give back.
        done.접속주소 = peer.접속주소();
        done.받은시각 = at;
        done.종류 = ended;
        done.프레임 = dispatch.응답만들기(코드_회원가입,
                                          결과만(failed ? 결과문::서버오류 : 결과문::아이디중복));
        dispatch.완료기록(done);
        ASSERT_FALSE(dispatch.완료넣기(peer, done));
        // y comes 10 seconds after x, still within the same minute.
        ASSERT_FALSE(dispatch.요청(
            peer, requestFrame(코드_회원가입, requestBody({{"아이디", "y"}})), at + 10s));
        const std::vector<Reply> replies = repliesOut(peer);
        // Two replies with the second limited means y was refused; when the minute was given back
        // y is queued and only x's reply goes out.
        const bool limited =
            replies.size() == 2 && replies[1].value(QStringLiteral("결과")) == 결과문::가입제한;
        EXPECT_EQ(limited, !failed) << (failed ? "failed by the server" : "refused");
        // Emptying the pool keeps y's job from filling one of the two places in the next pass.
        pool.취소(peer.id(), peer.접속주소());
    }
}

TEST_F(Dispatch, APeerThatLeftHasItsWaitingWorkDropped) {
    ASSERT_FALSE(send(코드_로그인, requestBody({{"아이디", "a"}})));
    ASSERT_FALSE(send(코드_버젼));
    // The queued login leaves the pool, and the connection no longer holds it as in progress.
    dispatch.남은일버리기(c);
    EXPECT_EQ(pool.대기수(), 0);
    EXPECT_TRUE(c.진행중.isEmpty());
    const std::vector<Reply> replies = repliesOut(c);
    ASSERT_EQ(replies.size(), 1u) << "the dropped login sends nothing; the version still goes";
    EXPECT_EQ(replies[0].code, 코드_버젼);
}

TEST_F(Dispatch, AReplyCodeNamedToFailThrowsWhereverItIsBuilt) {
    settings.실패할응답코드 = QStringList{QStringLiteral("123456")};
    // The unknown code is answered at once, so the throw comes from building that reply.
    EXPECT_THROW(send(QStringLiteral("123456")), DorvanError);
    // Only the named code fails; building any other reply still works.
    EXPECT_NO_THROW(dispatch.응답만들기(코드_로그인, QString()));
}

TEST(Connection, IsIdleOnlyWithNothingOwedAndNoFrameForTheLimit) {
    // One hour past the clock's zero point, so every case time lies after the last request.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    struct Case {
        const char* what;
        std::function<void(연결&)> setUp;
        std::chrono::milliseconds at;
        bool idle;
    };
    // 29,999 ms is idle false and 30 s idle true, so the limit itself already counts as idle.
    const Case cases[] = {
        {"silent, just short of the limit", [](연결&) {}, 29'999ms, false},
        {"silent for the limit", [](연결&) {}, 30s, true},
        {"trickling a frame that never ends", [](연결& c) { c.받은바이트("100001abc<En"); }, 31s,
         true},
        {"waiting for its answer", [](연결& c) { c.칸추가(); }, 10min, false},
        {"its reply not yet taken by the socket",
         [](연결& c) {
             // The reply has been moved out of its slot but the socket has not taken it, so the
             // connection still has something to send.
             c.칸채우기(c.칸추가(), "reply");
             c.준비된응답옮기기();
         },
         10min, false},
    };
    for (const Case& k : cases) {
        연결 c(-1, 1, QStringLiteral("peer"));
        c.마지막요청 = t0;
        k.setUp(c);
        EXPECT_EQ(c.유휴(t0 + k.at, 30s), k.idle) << k.what;
    }
}

} // namespace
