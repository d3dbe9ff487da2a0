/*
 * Drives a started communication thread against a fake peer on loopback and checks the request and
 * reply exchange. 요청보내기 queues a request, the peer sees it on the wire, and 응답받기 waits for the
 * reply frame with a given code in the thread's receive list and returns it as a stream. Frames
 * reach that list through arrive, which injects bytes at the peer and blocks until the list holds
 * the expected count, so each take starts from a known list. Dialogs are recorded through
 * ScopedRecordingDialogs, so tests can check that no message was shown.
 */
#include "link/ServerUtil.h"
#include "platform/tick_count.h"
#include "tests/link/link_fixture.h"
#include "tests/support/seams.h"
#include "tests/support/wait.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drops the last five bytes, the length of "<End>", so a frame built for the wire can be compared
// with what the peer reports or the receive list stores, since neither keeps the terminator.
QByteArray stripTerminator(const QByteArray& wire) {
    return wire.left(wire.size() - 5);
}

class Exchange : public ::testing::Test {
protected:
    LinkUnderTest link;
    // Collects the dialogs shown during a test; tests read shown->shown to check for messages.
    ScopedRecordingDialogs shown;

    // Connects and resumes the thread before every test, so requests go out and injected bytes are
    // read at once.
    void SetUp() override { link.start(); }

    // Puts frames into the receive list the way the server does: over the connection.
    void arrive(const QByteArray& wire, qsizetype storedAfter) {
        link.peer.inject(wire);
        // Waits on the stored count instead of a fixed delay; storedAfter must count the frames
        // already in the list as well as those in wire, as the nested test does when it adds to a
        // list that is not empty.
        ASSERT_TRUE(waitUntil([&] { return link.storedCount() == storedAfter; }));
    }
};

TEST_F(Exchange, ARequestTravelsAsCodeCompressedBodyAndTerminator) {
    요청보내기(QStringLiteral("100001"), QStringLiteral("아이디=홍길동\r\n"), link.thread.get());
    요청보내기(QStringLiteral("120001"), QString(), link.thread.get());
    // Both requests must have reached the peer before their bytes are compared, because 요청보내기 only
    // hands them to the thread.
    ASSERT_TRUE(waitUntil([&] { return link.peer.frames().size() == 2; }));
    const QList<QByteArray> frames = link.peer.frames();
    EXPECT_EQ(frames[0], stripTerminator(전송프레임(QStringLiteral("100001"),
                                                    QStringLiteral("아이디=홍길동\r\n"))));
    link.peer.expectFrame(QStringLiteral("100001"), QStringLiteral("아이디=홍길동\r\n"));
    link.peer.expectFrame(QStringLiteral("120001"), QString());
    // Pins the exact 14 bytes for an empty body: the six-byte code followed by the eight bytes an
    // empty body compresses to, with no terminator because the peer reports frames without it.
    EXPECT_EQ(frames[1], QByteArray("120001\x78\x9C\x03\x00\x00\x00\x00\x01", 14));
}

TEST_F(Exchange, AReplyFromThePeerIsTakenDecompressed) {
    // Answers only a request that begins with code 120001; any other request gets an empty reply,
    // so nothing else can land in the list.
    link.peer.setResponder([](const QByteArray& request) {
        return request.startsWith("120001")
                   ? 전송프레임(QStringLiteral("120001"), QStringLiteral("버젼=1.02\r\n"))
                   : QByteArray();
    });
    bool eventsRan = false;
    // A zero-delay timer fires only from the event loop, and the test never enters one itself, so
    // eventsRan turning true shows that the wait in 응답받기 processes events.
    QTimer::singleShot(0, [&] { eventsRan = true; });
    요청보내기(QStringLiteral("120001"), QString(), link.thread.get());
    const std::unique_ptr<TStringStream> reply =
        응답받기(QStringLiteral("120001"), link.thread.get(), true);
    ASSERT_TRUE(reply);
    // The decompressed stream holds just the body and starts at 0, unlike the raw stream in the
    // test below, which sits after the code.
    EXPECT_EQ(reply->position(), 0);
    EXPECT_EQ(본문텍스트(*reply), QStringLiteral("버젼=1.02\r\n"));
    EXPECT_TRUE(eventsRan); // the main thread's events ran during the wait
    // Taking the reply removes it from the receive list.
    EXPECT_EQ(link.storedCount(), 0);
    EXPECT_TRUE(shown->shown.empty());
}

TEST_F(Exchange, TheNewestMatchWinsOlderOnesAreFreedOthersStayInOrder) {
    const QByteArray older = 전송프레임(QStringLiteral("100001"), QStringLiteral("결과=1\r\n"));
    const QByteArray other = 전송프레임(QStringLiteral("120001"), QStringLiteral("버젼=1\r\n"));
    const QByteArray newer = 전송프레임(QStringLiteral("100001"), QStringLiteral("결과=2\r\n"));
    const QByteArray date = 전송프레임(QStringLiteral("999998"), QStringLiteral("20240101"));
    // Stored in arrival order: older, other, newer, date. Taking 100001 must return newer, free
    // older, and leave other and date in their original order.
    arrive(older + other + newer + date, 4);

    const auto reply = 응답받기(QStringLiteral("100001"), link.thread.get(), true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(본문텍스트(*reply), QStringLiteral("결과=2\r\n"));
    EXPECT_EQ(link.stored(), (QList<QByteArray>{stripTerminator(other), stripTerminator(date)}));
}

TEST_F(Exchange, WithoutDecompressingTheFrameComesBackAsReceivedAfterItsCode) {
    const QByteArray wire = 전송프레임(QStringLiteral("999998"), QStringLiteral("2024-01-01"));
    arrive(wire, 1);
    const auto reply = 응답받기(QStringLiteral("999998"), link.thread.get(), false);
    ASSERT_TRUE(reply);
    // The raw frame keeps its code, and position 6 skips those six code bytes so a reader starts
    // at the body.
    EXPECT_EQ(reply->bytes(), stripTerminator(wire));
    EXPECT_EQ(reply->position(), 6);
}

TEST_F(Exchange, AReplyThatDoesNotDecompressComesBackEmptyNotMissing) {
    // A body that does not inflate yields a non-null stream of size 0, so a caller can tell a bad
    // reply from no reply by the pointer alone.
    arrive("100001not zlib<End>", 1);
    const auto reply = 응답받기(QStringLiteral("100001"), link.thread.get(), true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 0);
}

TEST_F(Exchange, NoReplyEndsTheWaitAfterThreeSecondsAndTheLateReplyServesTheNextWait) {
    link.thread->set멈춰(true); // the request stays queued, as while disconnected
    요청보내기(QStringLiteral("100001"), QStringLiteral("아이디=a\r\n"), link.thread.get());
    const quint32 start = tickCount(); // the program's own clock, whole milliseconds
    EXPECT_EQ(응답받기(QStringLiteral("100001"), link.thread.get(), true), nullptr);
    // The subtraction is done in quint32, so the elapsed time stays right even if the tick count
    // wraps between the two reads.
    EXPECT_GE(quint32(tickCount() - start), 3000u);
    // The wait timed out without dropping the request: it is still queued.
    EXPECT_EQ(link.queuedCount(), 1);
    EXPECT_TRUE(shown->shown.empty());

    link.peer.setResponder([](const QByteArray&) {
        return 전송프레임(QStringLiteral("100001"), QStringLiteral("결과=늦음\r\n"));
    });
    // Clearing the halt lets the thread send the queued request; the responder answers it, and the
    // late reply is stored with nobody waiting for it.
    link.thread->set멈춰(false);
    ASSERT_TRUE(waitUntil([&] { return link.storedCount() == 1; }));
    // A later wait for the same code finds the stored reply at once.
    const auto reply = 응답받기(QStringLiteral("100001"), link.thread.get(), true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(본문텍스트(*reply), QStringLiteral("결과=늦음\r\n"));
}

// An event handled during the wait runs a whole exchange for the same code first; it takes the
// frame the outer wait recorded and frees the older ones, and replies may arrive before the outer
// take. The outer take then hands over the newest frame with its code, or nothing, and leaves
// every other frame where it stands.
TEST_F(Exchange, ANestedExchangeLeavesTheOuterOneTheNewestMatchOrNothing) {
    const auto login = [](int n) {
        return 전송프레임(QStringLiteral("100001"), QStringLiteral("결과=%1\r\n").arg(n));
    };
    const QByteArray a1 = login(1), a2 = login(2), a3 = login(3), a4 = login(4);
    const QByteArray b = 전송프레임(QStringLiteral("120001"), QString());
    const QByteArray c = 전송프레임(QStringLiteral("999998"), QString());
    // Each case sets up one state of the list around the outer take and says what the outer take
    // must return and what must remain.
    struct Case {
        const char* what;
        QByteArray before;             // in the list when the outer wait starts
        QByteArray arrivesDuringInner; // stored after the inner exchange, before the outer take
        QString outerBody;             // "-" for nothing
        QList<QByteArray> left;        // the list afterwards
        QStringList messages;
    };
    // Worked case: in "fewer frames than the recorded index", a1, b and a2 are stored; the inner
    // take returns a2 and frees a1, leaving only b, so the outer take finds no 100001 frame and
    // returns nothing.
    const Case cases[] = {
        {"the list is empty", a1, {}, QStringLiteral("-"), {}, {}},
        {"fewer frames than the recorded index", a1 + b + a2, {}, QStringLiteral("-"), {b}, {}},
        {"fewer frames than the index, a newer copy arrived",
         a1 + a2 + b + a3,
         a4,
         QStringLiteral("결과=4\r\n"),
         {b},
         {}},
        {"as many frames as the recorded index",
         c + a1,
         {},
         QStringLiteral("-"),
         {c},
         {QStringLiteral("if 찾았다 then - 1 - 1")}},
        {"as many frames as the index, a newer copy arrived",
         a1 + b + a2,
         a3,
         QStringLiteral("결과=3\r\n"),
         {b},
         {}},
        {"the frame at the index has the code", a1, a2, QStringLiteral("결과=2\r\n"), {}, {}},
        {"the frame at the index has the code, a newer one behind it",
         a1,
         a2 + b + a3,
         QStringLiteral("결과=3\r\n"),
         {b},
         {}},
        {"another code stands at the recorded index",
         a1 + b + c,
         {},
         QStringLiteral("-"),
         {b, c},
         {}},
        {"another code at the index, a newer copy arrived",
         a1 + b,
         a2,
         QStringLiteral("결과=2\r\n"),
         {b},
         {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        shown->shown.clear();
        // Each case starts with an empty list, cleared at the end of the previous case, so the
        // number of terminators in before is the stored count to wait for.
        arrive(cs.before, cs.before.count("<End>"));
        bool innerTook = false;
        // The zero-delay timer runs the inner exchange from inside the outer wait's event
        // processing, which is the only way to nest it on the same thread.
        QTimer::singleShot(0, [&] {
            innerTook = 응답받기(QStringLiteral("100001"), link.thread.get(), true) != nullptr;
            if (!cs.arrivesDuringInner.isEmpty()) {
                // The expected count adds the new frames to what the inner take left, since the
                // list may still hold frames with other codes.
                arrive(cs.arrivesDuringInner,
                       link.storedCount() + cs.arrivesDuringInner.count("<End>"));
            }
        });
        const auto outer = 응답받기(QStringLiteral("100001"), link.thread.get(), true);
        // Every case has a 100001 frame in before, so the inner take always gets one.
        EXPECT_TRUE(innerTook);
        EXPECT_EQ(outer ? 본문텍스트(*outer) : QStringLiteral("-"), cs.outerBody);
        QList<QByteArray> expectedLeft;
        for (const QByteArray& wire : cs.left) {
            expectedLeft.append(stripTerminator(wire));
        }
        EXPECT_EQ(link.stored(), expectedLeft);
        QStringList messages;
        for (const auto& s : shown->shown) {
            // Every message is expected as a plain dialog, and only one case expects any.
            EXPECT_EQ(s.kind, RecordingDialogs::Kind::Plain);
            messages << s.text;
        }
        EXPECT_EQ(messages, cs.messages);
        // Clean slate for the next case.
        std::lock_guard lock(T통신쓰레드::통신잠금());
        // Cleared under the same lock the thread uses for its lists, so the clear cannot race a
        // store.
        link.thread->읽어온스트림목록.clear();
    }
}

} // namespace
