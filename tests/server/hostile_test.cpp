// The server against clients that mean harm: each test reproduces one way a client without an
// account could fill the disk, stall other peers or hold the server, on loopback.

#include "link/ServerUtil.h"
#include "platform/error.h"
#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dbPath(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("m.sqlite"));
}

TEST(HostileLog, AFloodOfBadFramesWritesAFewLinesAndOneCount) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dbPath(dir)});
    FrameClient flood(server.port());
    QByteArray bytes;
    for (int i = 0; i < 20'000; ++i) {
        bytes += "abcdef<End>"; // 11 bytes, no six-digit code: logged, not answered
    }
    flood.sendRaw(bytes);
    flood.send(코드_버젼);
    ASSERT_TRUE(flood.receive().has_value()) << "the server kept serving the flooding peer";
    ASSERT_EQ(server.stop(), 0);
    const QString log = server.logText();
    EXPECT_LE(log.count(QStringLiteral("malformed frame (")), 5);
    EXPECT_TRUE(log.contains(
        QStringLiteral("127.0.0.1: 19995 more \"malformed frame\" lines in the last 10 s")))
        << log.right(2000).toStdString();
    EXPECT_LT(log.size(), 4000) << "log bytes for 220 KB of bad frames";
}

TEST(HostileLog, AStderrNobodyReadsDoesNotStopTheServer) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("stderr"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const int reader = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096); // the smallest pipe: a few lines fill it
    ChildProcess::Options options;
    options.stderrPath = fifo;
    ChildProcess server(programPath(QStringLiteral("dorvan-memberd")),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--db"), dbPath(dir)},
                        options);
    QByteArray log;
    const auto drain = [&] {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, buf, sizeof buf)) > 0) {
            log.append(buf, n);
        }
    };
    static const QRegularExpression portLine(QStringLiteral("\\(port (\\d+)\\)"));
    QRegularExpressionMatch m;
    ASSERT_TRUE(waitUntil([&] {
        drain();
        m = portLine.match(QString::fromUtf8(log));
        return m.hasMatch();
    })) << log.constData();
    const quint16 port = quint16(m.captured(1).toUInt());

    // From here on nobody reads the log. Each new peer address is worth two lines.
    for (int i = 1; i <= 100; ++i) {
        const QByteArray from = "127.0.2." + QByteArray::number(i);
        FrameClient passing(port, "127.0.0.1", from.constData());
    }
    FrameClient client(port);
    client.send(코드_버젼);
    EXPECT_TRUE(client.receive(5'000).has_value()) << "a reply while stderr is full";

    // Once the log is read again, the lines that waited come out, in order.
    EXPECT_TRUE(waitUntil([&] {
        drain();
        return log.contains("disconnected 127.0.2.100:");
    })) << log.right(1000).constData();
    EXPECT_LT(log.indexOf("connected 127.0.2.1:"), log.indexOf("connected 127.0.2.2:"));
    server.signal(SIGTERM);
    EXPECT_TRUE(waitUntil([&] {
        drain();
        return !server.running();
    }));
    ::close(reader);
}

void createAccount(const QString& db, const QString& id) {
    ASSERT_EQ(
        runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"), id},
                 "secret99\n")
            .exitCode,
        0);
}

bool accountExists(const QString& db, const QString& id) {
    return runAdmin(
               {QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("show"), id})
               .exitCode == 0;
}

TEST(HostileQueue, AFloodFromOneAddressDoesNotHoldUpAnother) {
    QTemporaryDir dir;
    createAccount(dbPath(dir), QStringLiteral("kim"));
    MemberdProcess server(
        {QStringLiteral("--db"), dbPath(dir), QStringLiteral("--workers"), QStringLiteral("2")});
    FrameClient good(server.port(), "127.0.0.1", "127.0.0.2");
    const auto goodLogin = [&](int waitMs) {
        good.send(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99")));
        return good.receive(waitMs);
    };
    // One login's time on this machine, in this build, for scale: the flood below takes
    // hundreds of them when it is served first-come (1,200 hashes on two workers), so a wait of
    // even 60 of them tells the two apart on a machine busy with other work.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(goodLogin(30'000).has_value());
    const int limitMs = std::max(5'000, int(60 * t.elapsed()));

    // 40 connections pipelining logins on IDs nobody has: 1,200 hashes from one address.
    std::vector<std::unique_ptr<FrameClient>> flood;
    for (int c = 0; c < 40; ++c) {
        flood.push_back(std::make_unique<FrameClient>(server.port()));
        QByteArray bytes;
        for (int i = 0; i < 30; ++i) {
            bytes += 전송프레임(코드_로그인, loginBody(QStringLiteral("ghost%1-%2").arg(c).arg(i),
                                                       QStringLiteral("guess")));
        }
        flood.back()->sendRaw(bytes);
    }
    // Over its share, the flooding address is told the server is busy at once.
    ASSERT_TRUE(server.waitForLog(QStringLiteral("waiting for a worker")));

    const auto reply = goodLogin(limitMs);
    ASSERT_TRUE(reply.has_value())
        << "a login from another address waited more than " << limitMs << " ms";
    EXPECT_EQ(reply->value(QStringLiteral("결과")), 결과문::성공);
    flood.clear();
    EXPECT_EQ(server.stop(), 0);
}

TEST(HostileQueue, WorkOfAPeerThatLeftIsNotHashed) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dbPath(dir), QStringLiteral("--workers"),
                           QStringLiteral("1"), QStringLiteral("--signups-per-minute"),
                           QStringLiteral("100")});
    FrameClient busy(server.port());
    for (int i = 0; i < 6; ++i) {
        busy.send(코드_회원가입, signupBody(QStringLiteral("busy%1").arg(i)));
    }
    {
        FrameClient gone(server.port());
        gone.send(코드_회원가입, signupBody(QStringLiteral("vanished")));
    }
    for (int i = 0; i < 6; ++i) {
        const auto r = busy.receive(30'000);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::성공);
    }
    EXPECT_TRUE(server.waitForLog(QStringLiteral("left: 1 logins or sign-ups dropped")));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(accountExists(dbPath(dir), QStringLiteral("busy5")));
    EXPECT_FALSE(accountExists(dbPath(dir), QStringLiteral("vanished")));
}

TEST(HostileConnections, SilentAndTricklingPeersAreClosedTalkingOnesStay) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dbPath(dir), QStringLiteral("--idle-timeout"),
                           QStringLiteral("1")});
    FrameClient silent(server.port());
    FrameClient trickler(server.port());
    FrameClient talker(server.port());
    const QByteArray frame = 전송프레임(코드_버젼, {});
    QElapsedTimer t;
    t.start();
    int sent = 0;
    // Pacing of the peers themselves: a request, and one byte of a frame, every 300 ms.
    while (t.elapsed() < 3'000) {
        talker.send(코드_버젼);
        EXPECT_TRUE(talker.receive(5'000).has_value()) << "at " << t.elapsed() << " ms";
        try {
            if (sent < frame.size() - 1) {
                trickler.sendRaw(frame.mid(sent++, 1));
            }
        } catch (const DorvanError&) {
            sent = int(frame.size()); // closed on it: the server gave up on the frame
        }
        QThread::msleep(300);
    }
    EXPECT_TRUE(silent.waitClosed(1'000));
    EXPECT_TRUE(trickler.waitClosed(1'000));
    EXPECT_TRUE(server.waitForLog(QStringLiteral("(idle for 1 s)")));
    EXPECT_EQ(server.stop(), 0);
}

TEST(HostileConnections, OneAddressCannotTakeEveryConnection) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dbPath(dir),
                           QStringLiteral("--connections-per-address"), QStringLiteral("3")});
    std::vector<std::unique_ptr<FrameClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<FrameClient>(server.port()));
        held.back()->send(코드_버젼);
        ASSERT_TRUE(held.back()->receive().has_value());
    }
    FrameClient fourth(server.port());
    EXPECT_TRUE(fourth.waitClosed());
    FrameClient other(server.port(), "127.0.0.1", "127.0.0.3");
    other.send(코드_버젼);
    EXPECT_TRUE(other.receive().has_value()) << "another address is still served";
    held.pop_back();
    EXPECT_TRUE(waitUntil([&] {
        FrameClient again(server.port());
        again.send(코드_버젼);
        return again.receive(1'000).has_value();
    })) << "a freed place can be taken again";
    EXPECT_EQ(server.stop(), 0);
}

// The keepalive timer of the server's side of a connection, as the kernel reports it: "tr" in
// /proc/net/tcp is 2 while the keepalive timer runs, 0 when no timer does.
int serverSideTimers(quint16 serverPort) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray local =
        ":" + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // local address, remote address, state 01 (established), then tx:rx, tr:when.
        if (cols.size() > 5 && cols[1].endsWith(local) && cols[3] == "01") {
            return cols[5].split(':').value(0).toInt();
        }
    }
    return -1;
}

TEST(HostileConnections, AcceptedConnectionsProbeTheirPeers) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "keepalive on" : "--keepalive 0");
        QTemporaryDir dir;
        MemberdProcess server({QStringLiteral("--db"), dbPath(dir), QStringLiteral("--keepalive"),
                               on ? QStringLiteral("60") : QStringLiteral("0")});
        FrameClient client(server.port());
        client.send(코드_버젼);
        ASSERT_TRUE(client.receive().has_value());
        if (on) {
            EXPECT_TRUE(waitUntil([&] { return serverSideTimers(server.port()) == 2; }));
        } else {
            EXPECT_EQ(serverSideTimers(server.port()), 0);
        }
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST(HostileSignUp, SignUpsPerAddressAreLimitedAndATakenIdCostsAHash) {
    QTemporaryDir dir;
    createAccount(dbPath(dir), QStringLiteral("kim"));
    MemberdProcess server({QStringLiteral("--db"), dbPath(dir)});
    FrameClient prober(server.port());
    const auto ask = [](FrameClient& c, const QString& body) {
        QElapsedTimer t;
        t.start();
        c.send(코드_회원가입, body);
        const QString result = c.receive(30'000).value_or(Reply{}).value(QStringLiteral("결과"));
        return std::pair{result, t.nsecsElapsed()};
    };
    // Two taken and two free IDs, alternately, then the fifth request of the minute.
    qint64 taken = 0;
    qint64 free = 0;
    for (int i = 0; i < 2; ++i) {
        const auto [a, ta] = ask(prober, signupBody(QStringLiteral("kim")));
        EXPECT_EQ(a, 결과문::아이디중복);
        const auto [b, tb] = ask(prober, signupBody(QStringLiteral("free%1").arg(i)));
        EXPECT_EQ(b, 결과문::성공);
        taken += ta;
        free += tb;
    }
    // The answer's time does not tell a taken ID from a free one (both hash; a store write
    // is the difference).
    EXPECT_GT(taken, free / 3) << "taken " << taken / 2'000'000 << " ms, free " << free / 2'000'000
                               << " ms";
    EXPECT_EQ(ask(prober,
                  signupBody(QStringLiteral("x"), QStringLiteral("secret99"), QStringLiteral("1")))
                  .first,
              결과문::전화번호형식);
    EXPECT_EQ(ask(prober, signupBody(QStringLiteral("kim"))).first, 결과문::가입제한);
    FrameClient elsewhere(server.port(), "127.0.0.1", "127.0.0.4");
    EXPECT_EQ(ask(elsewhere, signupBody(QStringLiteral("kim"))).first, 결과문::아이디중복);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
