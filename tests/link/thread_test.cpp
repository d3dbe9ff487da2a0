/*
 * Exercises the communication thread and its frame assembler from the outside. It covers the
 * framing of incoming bytes, the ordered handler chain that may consume a frame before it is
 * stored, halting, reconnection after failed reads, caps on frame length and on unclaimed frames,
 * ownership of the TCP client once the thread runs, and the daily communication log. Most tests
 * build a LinkUnderTest, feed bytes through its fake peer, poll with waitUntil, and stop the
 * thread before inspecting its lists at rest. A read failure shows up as a reconnect counted by
 * the peer and as a log line.
 */
#include "link/ServerUtil.h"
#include "link/프레임조립기.h"
#include "platform/error.h"
#include "tests/link/link_fixture.h"
#include "tests/support/seams.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QRegularExpression>
#include <array>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A communication thread created while the executable directory is `dir`: it takes the
// directory for its log then, and keeps it whatever the directory is later.
std::unique_ptr<T통신쓰레드> threadCreatedIn(const QString& dir) {
    // The scoped directory is restored when this function returns, after the constructor has
    // already taken it.
    const ScopedExecutableDirectory in(dir);
    return std::make_unique<T통신쓰레드>();
}

// Long enough to show that something did not happen, for the few tests that must.
constexpr auto kQuietSpell = 300ms;

TEST(LinkThreadFraming, FramesEndAtTheFirstTerminatorFromTheSeventhByteOn) {
    struct Case {
        const char* what;
        QList<QByteArray> segments; // sent one after another; all but the last end mid-frame
        QList<QByteArray> frames;
    };
    // Worked case: in "x<End>y<End>" the first terminator ends at byte 6, which is too early, so
    // it stays content and the frame runs to the second terminator, giving "x<End>y".
    const Case cases[] = {
        {"two frames in one segment", {"100001AAAA<End>120001BB<End>"}, {"100001AAAA", "120001BB"}},
        {"a frame split over segments", {"1000", "01abc<E", "nd>"}, {"100001abc"}},
        {"terminator ending at byte 5 is content", {"<End>ab<End>"}, {"<End>ab"}},
        {"terminator ending at byte 6 is content", {"x<End>y<End>"}, {"x<End>y"}},
        {"terminator inside a body ends the frame", {"100001ab<End>cd<End>"}, {"100001ab", "cd"}},
        {"binary bytes pass unchanged",
         {QByteArray("100001\0\xff<\x00", 10) + "<End>"},
         {QByteArray("100001\0\xff<\x00", 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkUnderTest link;
        link.start();
        for (qsizetype i = 0; i < c.segments.size(); ++i) {
            link.peer.inject(c.segments[i]);
            // Before the next segment is sent, the test waits until the thread is mid-frame and
            // the peer has written everything, so each segment reaches the thread as a separate
            // read.
            if (i + 1 < c.segments.size()) {
                // The thread has begun the frame and waits for the rest of it.
                ASSERT_TRUE(waitUntil([&] { return link.thread->통신작업중.load(); }));
                ASSERT_TRUE(waitUntil([&] { return link.peer.allSent(); }));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return link.storedCount() == c.frames.size(); }));
        // The thread is stopped first so the list is compared at rest.
        link.stop();
        EXPECT_EQ(link.stored(), c.frames);
        // Any failed read would write a log line, so an absent log file means none failed.
        EXPECT_FALSE(QFile::exists(link.logPath()));
    }
}

// The rule on its own, fed in every way a socket could cut the bytes: at each one or two
// places, and in pieces of each fixed size. Bytes after a terminator wait, as in the client's
// buffer, for the next frame.
TEST(LinkThreadFraming, TheRuleHoldsHoweverTheBytesAreCut) {
    // A small cap, so the beyond-cap cases need only a few bytes.
    constexpr qsizetype kCap = 12;
    struct Case {
        const char* what;
        QByteArray stream;
        QList<QByteArray> frames; // every frame that ends, in order
        bool beyondCap = false;   // the stream then runs into a frame longer than kCap
    };
    const Case cases[] = {
        {"two frames in one read", "100001AAAA<End>120001BB<End>", {"100001AAAA", "120001BB"}},
        {"terminators ending at bytes 5 and 6 are content",
         "<End>ab<End>x<End>y<End>",
         {"<End>ab", "x<End>y"}},
        {"a terminator ending at byte 7 ends the shortest frame", "ab<End>cd<End>", {"ab", "cd"}},
        {"a false start just before the terminator", "100001<En<<End>", {"100001<En<"}},
        {"terminators back to back", "<End><End><End>zz<End>", {"<End>", "<End>zz"}},
        {"any byte passes",
         QByteArray("\0\xff<\0<E>\r\n", 9) + "<End>",
         {QByteArray("\0\xff<\0<E>\r\n", 9)}},
        {"a frame of exactly the cap", "123456789012<End>", {"123456789012"}},
        {"one byte beyond the cap", "ab<End>1234567890123<End>", {"ab"}, true},
        {"no terminator at all", "ab<End>" + QByteArray(40, 'x'), {"ab"}, true},
    };

    struct Result {
        QList<QByteArray> frames;
        bool beyondCap = false;
        bool operator==(const Result&) const = default;
    };
    const auto feed = [](const QList<QByteArrayView>& pieces) {
        Result r;
        // A fresh assembler for each feeding, so every way of cutting starts from an empty frame.
        프레임조립기 assembler(kCap);
        QByteArray buffered;
        try {
            for (const QByteArrayView piece : pieces) {
                buffered += piece;
                while (!buffered.isEmpty()) {
                    // 담기 takes bytes from the front of the buffer and returns how many it took;
                    // whatever it leaves waits for the next frame.
                    buffered.remove(0, assembler.담기(buffered));
                    // An unfinished frame must have taken every byte offered, otherwise bytes
                    // would be lost between pieces.
                    if (!assembler.완성()) {
                        EXPECT_TRUE(buffered.isEmpty()) << "an unfinished frame left bytes";
                        break;
                    }
                    // 꺼내기 hands over the finished frame without its terminator, and the loop then
                    // offers the rest of the buffer to the emptied assembler.
                    r.frames.append(assembler.꺼내기());
                }
            }
        } catch (const DorvanError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Frame longer than 12 bytes without its terminator."));
            r.beyondCap = true;
        }
        return r;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result expected{c.frames, c.beyondCap};
        // Reports the first cut that fails only: one is enough to show the fault.
        const auto holds = [&](const QList<QByteArrayView>& pieces, const std::string& how) {
            const Result got = feed(pieces);
            if (got != expected) {
                ADD_FAILURE() << how << ": " << got.frames.join('|').toStdString()
                              << (got.beyondCap ? " (beyond the cap)" : "");
            }
            return got == expected;
        };
        const QByteArrayView all(c.stream);
        const qsizetype n = all.size();
        bool ok = true;
        // Covers every pair of cut points i ≤ j, empty pieces included: a stream of n bytes gives
        // (n+1)(n+2)/2 splits, which is 435 for the 28-byte first case.
        for (qsizetype i = 0; i <= n && ok; ++i) {
            for (qsizetype j = i; j <= n && ok; ++j) {
                ok = holds({all.first(i), all.sliced(i, j - i), all.sliced(j)},
                           "cut at " + std::to_string(i) + " and " + std::to_string(j));
            }
        }
        // Then covers pieces of every fixed size from 1 to n, with the last piece shorter when
        // size does not divide n.
        for (qsizetype size = 1; size <= n && ok; ++size) {
            QList<QByteArrayView> pieces;
            for (qsizetype at = 0; at < n; at += size) {
                pieces.append(all.sliced(at, std::min(size, n - at)));
            }
            ok = holds(pieces, "pieces of " + std::to_string(size));
        }
    }
}

TEST(LinkThread, FramesQueuedBeforeTheConnectionAreWrittenInOrder) {
    LinkUnderTest link;
    // Queued before start, so nothing can be written until the first connect.
    link.queue("100001first");
    link.queue("110001second");
    link.queue("120001");
    // The last send time is zero until the thread first sends and greater than zero afterwards, as
    // checked below.
    EXPECT_EQ(link.thread->마지막전송시간.load(), 0);
    link.start();
    ASSERT_TRUE(waitUntil([&] { return link.peer.frames().size() == 3; }));
    // Each frame goes out with "<End>" appended, in queue order, and the queue is left empty.
    EXPECT_EQ(link.peer.received(), QByteArray("100001first<End>110001second<End>120001<End>"));
    EXPECT_EQ(link.queuedCount(), 0);
    EXPECT_GT(link.thread->마지막전송시간.load(), 0);
}

TEST(LinkThread, HaltStopsAllNetworkWorkUntilCleared) {
    // Halted from the first pass on, since a halt only takes effect at the next pass.
    {
        SCOPED_TRACE("not connected: no attempt, the queue waits");
        LinkUnderTest link;
        link.thread->set멈춰(true);
        link.queue("100001halted");
        link.thread->Resume(); // a working thread would connect at once
        // Expected false: no connection is made during the whole quiet spell.
        EXPECT_FALSE(waitUntil([&] { return link.peer.connections() > 0; }, kQuietSpell));
        EXPECT_EQ(link.queuedCount(), 1);

        // Clearing the halt lets the thread connect and flush the queued frame.
        link.thread->set멈춰(false);
        ASSERT_TRUE(
            waitUntil([&] { return link.peer.frames() == QList<QByteArray>{"100001halted"}; }));
    }
    {
        SCOPED_TRACE("connected: incoming bytes wait");
        LinkUnderTest link;
        link.thread->set멈춰(true);
        link.start();
        link.peer.inject("120001late<End>");
        // The bytes are already on the socket, so only the halt keeps them out of the list.
        ASSERT_TRUE(waitUntil([&] { return link.peer.allSent(); }));
        EXPECT_FALSE(waitUntil([&] { return link.storedCount() > 0; }, kQuietSpell));

        link.thread->set멈춰(false);
        ASSERT_TRUE(waitUntil([&] { return link.storedCount() == 1; }));
        // The thread stayed on the same connection throughout the halt.
        EXPECT_EQ(link.peer.connections(), 1);
    }
}

TEST(LinkThread, HandlersRunInSlotOrderUntilOneConsumesTheFrame) {
    enum Slot { Empty, Pass, Consume };
    struct Case {
        const char* what;
        std::array<Slot, 5> chain;
        QList<int> called;
        bool stored;
    };
    const Case cases[] = {
        {"no handler", {Empty, Empty, Empty, Empty, Empty}, {}, true},
        {"the first consumes", {Consume, Pass, Pass, Pass, Pass}, {0}, false},
        {"empty slots are skipped", {Pass, Empty, Pass, Consume, Pass}, {0, 2, 3}, false},
        {"a lone handler passes on", {Empty, Empty, Empty, Pass, Empty}, {3}, true},
        {"all pass on", {Pass, Pass, Pass, Pass, Pass}, {0, 1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkUnderTest link;
        std::mutex lock;
        QList<int> called;
        qsizetype firstPosition = -1;
        QByteArray seen;
        T통신쓰레드* sender = nullptr;
        // Builds the callback for one slot; an empty TMy통신Event leaves the slot unset, so the
        // thread skips it.
        auto handler = [&](int slot) -> TMy통신Event {
            if (c.chain[size_t(slot)] == Empty) {
                return {};
            }
            // Runs on the communication thread, which is why everything the test reads is guarded
            // by the mutex.
            return [&, slot](T통신쓰레드* Sender, TStringStream& 스트림, bool& 데이타사용여부) {
                std::lock_guard guard(lock);
                if (called.isEmpty()) {
                    firstPosition = 스트림.position();
                    seen = 스트림.bytes();
                    sender = Sender;
                }
                called.append(slot);
                // Each handler receives the flag as false, so the thread resets it before each
                // call.
                EXPECT_FALSE(데이타사용여부);
                // Setting the flag true passes the frame on to the next slot; a handler that
                // leaves it false ends the chain, and the frame is not stored.
                if (c.chain[size_t(slot)] == Pass) {
                    데이타사용여부 = true;
                }
            };
        };
        // Slot order: 메인이벤트 is slot 0, then 이벤트, 이벤트1, 이벤트2 and 이벤트3.
        link.thread->set메인이벤트(handler(0));
        link.thread->set이벤트(handler(1));
        link.thread->set이벤트1(handler(2));
        link.thread->set이벤트2(handler(3));
        link.thread->set이벤트3(handler(4));
        link.start();

        link.peer.inject("100001xyz<End>120001<End>");
        // Two frames: once the second has gone through the chain, the first is settled.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(lock);
            // Two frames run the chain twice, so the call list doubles; the stored count is 2 only
            // when neither frame was consumed.
            return called.size() == 2 * c.called.size() && link.storedCount() == (c.stored ? 2 : 0);
        }));
        link.stop();
        EXPECT_EQ(called, c.called + c.called);
        EXPECT_EQ(link.storedCount(), c.stored ? 2 : 0);
        if (!c.called.isEmpty()) {
            // The first handler sees the frame without its terminator and at position 0, and gets
            // the thread itself as sender.
            EXPECT_EQ(firstPosition, 0);
            EXPECT_EQ(seen, QByteArray("100001xyz"));
            EXPECT_EQ(sender, link.thread.get());
        }
    }
}

TEST(LinkThread, APeerClosingMidFrameIsLoggedAndTheThreadReconnects) {
    LinkUnderTest link;
    link.start();
    link.peer.inject("100001partial");
    // Waits until the thread is inside a frame, so the close cuts that frame off.
    ASSERT_TRUE(waitUntil([&] { return link.thread->통신작업중.load(); }));
    link.peer.closeConnection();
    // A second connection at the peer shows that the thread reconnected after the failed read.
    ASSERT_TRUE(waitUntil([&] { return link.peer.connections() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !link.log().isEmpty(); }));
    EXPECT_TRUE(link.log().endsWith(QStringLiteral(
        ":: 통신쓰레드.Execute = 통신쓰레드_처리 ReadStream  : Connection closed gracefully.\r\n")))
        << link.log().toStdString();

    // The partial frame went with the old connection; the new one starts clean.
    link.peer.inject("120001fresh<End>");
    ASSERT_TRUE(waitUntil([&] { return link.storedCount() == 1; }));
    EXPECT_EQ(link.stored(), QList<QByteArray>{"120001fresh"});
}

TEST(LinkThread, APeerClosingAnIdleConnectionIsReconnectedWithoutALogLine) {
    LinkUnderTest link;
    link.start();
    link.peer.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return link.peer.connections() == 2; }));
    link.peer.inject("120001again<End>");
    ASSERT_TRUE(waitUntil([&] { return link.storedCount() == 1; }));
    // Closing an idle connection is not logged: no log file exists at all.
    EXPECT_FALSE(QFile::exists(link.logPath()));
}

TEST(LinkThread, APositiveReadTimeoutEndsAStalledFrame) {
    LinkUnderTest link;
    // The 200 ms read timeout is passed through to the client.
    link.thread->set읽어올대기시간설정(200);
    EXPECT_EQ(link.thread->TCPClient()->readTimeout(), 200);
    link.start();
    link.peer.inject("100001stalled");
    // The half-sent frame never completes; the timeout ends the read and the thread reconnects.
    ASSERT_TRUE(waitUntil([&] { return link.peer.connections() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !link.log().isEmpty(); }));
    EXPECT_TRUE(link.log().endsWith(QStringLiteral("ReadStream  : Read timed out.\r\n")))
        << link.log().toStdString();
    EXPECT_EQ(link.storedCount(), 0);
}

TEST(LinkThread, AFrameThatOutgrowsTheCapIsAReadFailure) {
    LinkUnderTest link;
    link.start();
    // A run of plain bytes as long as the cap plus a terminator, with no terminator in it, so the
    // frame outgrows the cap before any end can be found.
    link.peer.inject(QByteArray(kMaxFrameLength + kTerminatorLength, 'a'));
    // A long limit, because the thread must read many megabytes before the cap trips.
    ASSERT_TRUE(waitUntil([&] { return link.peer.connections() == 2; }, 120s));
    ASSERT_TRUE(waitUntil([&] { return !link.log().isEmpty(); }));
    EXPECT_TRUE(
        link.log().contains(QStringLiteral("ReadStream  : Frame longer than 16777216 bytes")))
        << link.log().toStdString();
    // The oversized bytes are dropped, not stored.
    EXPECT_EQ(link.storedCount(), 0);
}

// A server that sends frames nobody waits for must not exhaust the launcher's memory.
TEST(LinkThread, UnclaimedFramesAreCappedByCountAndBytesOldestFirst) {
    struct Case {
        const char* what;
        qsizetype frames;   // sent in one go, followed by one short frame
        qsizetype bodySize; // bytes after the code
        qsizetype kept;     // the newest of them still stored besides the short frame
    };
    // Worked case "by count": kMaxStoredFrames + 5 frames are sent and kMaxStoredFrames - 1 are
    // kept, so sent.mid(6) skips the six oldest, and with the short frame the list holds
    // kMaxStoredFrames. In "by bytes", three 12 MiB bodies leave the two newest.
    const Case cases[] = {
        {"by count", kMaxStoredFrames + 5, 10, kMaxStoredFrames - 1},
        {"by bytes", 3, 12 * 1024 * 1024, 2},
    };
    // Each frame by its code and number; the padding would drown a failure's output.
    const auto numbers = [](const QList<QByteArray>& frames) {
        std::vector<std::string> out;
        for (const QByteArray& f : frames) {
            out.push_back(QByteArray(f).replace('x', "").toStdString());
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkUnderTest link;
        link.start();
        QList<QByteArray> sent;
        QByteArray wire;
        for (qsizetype i = 0; i < c.frames; ++i) {
            // The frame number is padded on the left with 'x' to bodySize; frame 7 with bodySize
            // 10 becomes "xxxxxxxxx7".
            QByteArray body = QByteArray::number(i).rightJustified(c.bodySize, 'x');
            sent.append(QByteArray("100001") + body);
            wire += sent.last() + "<End>";
        }
        const QByteArray last("999998last");
        link.peer.inject(wire + last + "<End>");
        // Waits for the short frame, which is sent last, so every earlier frame has been stored or
        // dropped by then.
        ASSERT_TRUE(waitUntil([&] {
            const QList<QByteArray> stored = link.stored();
            return !stored.isEmpty() && stored.last() == last;
        }));
        EXPECT_EQ(numbers(link.stored()), numbers(sent.mid(c.frames - c.kept) + QList{last}));
        const QStringList lines = link.log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The test expects a single log line naming the receive list, however many frames were
        // dropped.
        ASSERT_EQ(lines.size(), 1) << link.log().toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("통신쓰레드.읽어온스트림목록")))
            << lines[0].toStdString();
        // A caller waiting for its reply gets it as usual.
        const auto reply = 응답받기(QStringLiteral("999998"), link.thread.get(), false);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes(), last);
    }
}

TEST(LinkThread, ConnectFailuresAreLoggedAtTheStartStage) {
    LinkUnderTest link;
    // An empty host makes every connect attempt fail.
    link.thread->TCPClient()->setHost(QString());
    // Resume without start, so the thread's own first pass makes the connect attempt.
    link.thread->Resume();
    ASSERT_TRUE(waitUntil([&] { return !link.log().isEmpty(); }));
    link.stop();
    // Only the first line is checked, because the thread keeps retrying and may log more lines.
    const QString first = link.log().section(QStringLiteral("\r\n"), 0, 0);
    EXPECT_TRUE(first.endsWith(
        QStringLiteral(":: 통신쓰레드.Execute = 통신쓰레드_처리 시작 : A host is required.")))
        << first.toStdString();
}

TEST(LinkThreadLifetime, DestroyingANeverResumedThreadTouchesNothing) {
    LinkUnderTest link;
    link.queue("100001never");
    {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        link.thread->읽어온스트림목록.push_back(
            std::make_unique<TStringStream>(QByteArray("120001kept")));
    }
    // The thread was never resumed, so it never ran.
    EXPECT_FALSE(link.thread->resumed());
    link.thread.reset(); // frees both frames (the sanitizer build checks for leaks)
    // Destruction made no connection and sent nothing.
    EXPECT_EQ(link.peer.connections(), 0);
    EXPECT_TRUE(link.peer.received().isEmpty());
}

TEST(LinkThreadLifetime, DestroyingEndsAReadThatWaitsWithoutLimit) {
    LinkUnderTest link;
    // -1 means a read waits without limit.
    ASSERT_EQ(link.thread->읽어올대기시간설정(), -1);
    link.start();
    link.peer.inject("100001half");
    // The thread is now blocked in a read that only destruction can end; if destruction did not
    // end it, the test would hang here.
    ASSERT_TRUE(waitUntil([&] { return link.thread->통신작업중.load(); }));
    link.thread.reset(); // returns: the read is cut short
    SUCCEED();
}

// The thread uses its client without a lock, so nobody else may reach it once it runs.
TEST(LinkThreadLifetime, TheClientIsTheThreadsAloneOnceItRuns) {
    LinkUnderTest link;
    auto replacement = std::make_unique<TcpClient>();
    replacement->setHost(QStringLiteral("127.0.0.1"));
    replacement->setPort(link.peer.port());
    TcpClient* const taken = replacement.get();
    // A null client is refused.
    EXPECT_THROW(link.thread->setTCPClient(nullptr), DorvanError);
    link.thread->setTCPClient(std::move(replacement));
    // The getter returns the replacement object itself.
    EXPECT_EQ(link.thread->TCPClient(), taken);

    link.start();
    // Once the thread runs, both the getter and the setter throw.
    EXPECT_THROW(link.thread->TCPClient(), DorvanError);
    EXPECT_THROW(link.thread->setTCPClient(std::make_unique<TcpClient>()), DorvanError);
    link.peer.inject("120001<End>"); // the thread goes on with the client it has
    ASSERT_TRUE(waitUntil([&] { return link.storedCount() == 1; }));
}

TEST(LinkThreadLifetime, TerminateAndWaitForEndAnIdleThread) {
    LinkUnderTest link;
    link.start();
    ASSERT_TRUE(link.thread->resumed());
    link.stop();
    EXPECT_TRUE(link.thread->Terminated());
}

TEST(CommunicationLog, LinesGoToTodaysFileInTheLogFolder) {
    QTemporaryDir exeDir;
    const auto thread = threadCreatedIn(exeDir.path());
    // Dates are read before and after logging, so a run that crosses midnight still accepts the
    // file's name.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    thread->SMS파일로그저장(QStringLiteral("첫 줄"));
    // An empty message still writes a line made of the stamp and the line end.
    thread->SMS파일로그저장(QString());
    thread->SMS파일로그저장(QStringLiteral("둘\r\n셋"));
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    const QStringList files = QDir(exeDir.path() + QStringLiteral("/Log")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
    EXPECT_TRUE(files[0] == before + QStringLiteral("_SMS.log") ||
                files[0] == after + QStringLiteral("_SMS.log"));

    QFile file(exeDir.path() + QStringLiteral("/Log/") + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains(codepage::encode(u"첫 줄"))); // the code page, no byte-order mark
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf"));
    // Stamp: the date, then the time with milliseconds after a colon, then "::" and a space. Each
    // entry ends in "\r\n", and a line break inside a message is kept as written.
    const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d:: )");
    const QRegularExpression whole(QStringLiteral("^") + stamp + QStringLiteral("첫 줄\r\n") +
                                   stamp + QStringLiteral("\r\n") + stamp +
                                   QStringLiteral("둘\r\n셋\r\n$"));
    EXPECT_TRUE(whole.match(codepage::decode(bytes)).hasMatch()) << bytes.toStdString();
}

// The directory is taken once, on the owner's thread, when the thread is created.
TEST(CommunicationLog, TheThreadLogsBesideTheExecutableItWasCreatedFor) {
    LinkUnderTest link;
    QTemporaryDir elsewhere;
    // The executable directory moves after the thread was created.
    const ScopedExecutableDirectory moved(elsewhere.path());
    link.thread->TCPClient()->setHost(QString()); // every connect fails and is logged
    link.thread->Resume();
    ASSERT_TRUE(waitUntil([&] { return !link.log().isEmpty(); }));
    link.stop();
    // Nothing was written under the new directory, while waitUntil saw the log appear under the
    // original one.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/Log")));
}

TEST(CommunicationLog, AFolderThatCannotBeCreatedLosesTheLineQuietly) {
    QTemporaryDir exeDir;
    QFile blocker(exeDir.path() + QStringLiteral("/Log"));
    // A file named Log sits where the folder belongs, so the folder cannot be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const auto thread = threadCreatedIn(exeDir.path());
    // Logging does not throw, and the blocking file stays empty, so the line is not written into
    // it.
    EXPECT_NO_THROW(thread->SMS파일로그저장(QStringLiteral("lost")));
    EXPECT_EQ(QFileInfo(blocker.fileName()).size(), 0);
}

} // namespace
