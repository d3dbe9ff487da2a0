// The server against clients that mean harm: each test reproduces one way a client without an
// account could fill the disk, stall other peers or hold the server, on loopback.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "support/지원.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString 주소(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("m.sqlite"));
}

TEST(HostileLog, AFloodOfBadFramesWritesAFewLinesAndOneCount) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), 주소(dir)});
    FrameClient flood(server.포트());
    QByteArray bytes;
    for (int i = 0; i < 20'000; ++i) {
        bytes += "abcdef<End>"; // 11 bytes, no six-digit code: logged, not answered
    }
    flood.날것보내기(bytes);
    flood.보내기(코드_버젼);
    ASSERT_TRUE(flood.받기().has_value()) << "the server kept serving the flooding peer";
    ASSERT_EQ(server.멈추기(), 0);
    const QString log = server.로그();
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
    ChildProcess server(프로그램경로(QStringLiteral("dorvan-memberd")),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--db"), 주소(dir)},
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
    ASSERT_TRUE(될때까지([&] {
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
    client.보내기(코드_버젼);
    EXPECT_TRUE(client.받기(5'000).has_value()) << "a reply while stderr is full";

    // Once the log is read again, the lines that waited come out, in order.
    EXPECT_TRUE(될때까지([&] {
        drain();
        return log.contains("disconnected 127.0.2.100:");
    })) << log.right(1000).constData();
    EXPECT_LT(log.indexOf("connected 127.0.2.1:"), log.indexOf("connected 127.0.2.2:"));
    server.signal(SIGTERM);
    EXPECT_TRUE(될때까지([&] {
        drain();
        return !server.running();
    }));
    ::close(reader);
}

} // namespace
