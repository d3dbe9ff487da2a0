// The metrics listener of the real dorvan-memberd, scraped over HTTP as Prometheus would.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One HTTP exchange: sends the request as given, returns everything until the server closes.
QByteArray http(quint16 port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, n);
        }
    }
    ::close(fd);
    return reply;
}

QByteArray scrape(quint16 port) {
    return http(port, "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

// The value of one sample line, or -1 when it is absent.
double sample(const QByteArray& text, const QString& name) {
    const QRegularExpression line(
        QStringLiteral("^%1 (\\S+)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The metrics listener says where it is after the main one: its line may come a moment later.
quint16 metricsPort(const MemberdProcess& server) {
    static const QRegularExpression re(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/"));
    server.waitForLog(QStringLiteral("metrics at http://"));
    const auto m = re.match(server.logText());
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

TEST(MemberdMetrics, AScrapeShowsWhatTheServerDid) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("m.sqlite"));
    ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"),
                        QStringLiteral("kim")},
                       "secret99\n")
                  .exitCode,
              0);
    MemberdProcess server({QStringLiteral("--db"), db, QStringLiteral("--metrics"),
                           QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-failures"),
                           QStringLiteral("2")});
    const quint16 port = metricsPort(server);
    ASSERT_NE(port, 0) << server.logText().toStdString();

    const QByteArray idle = scrape(port);
    ASSERT_TRUE(idle.startsWith("HTTP/1.1 200 OK\r\n")) << idle.constData();
    EXPECT_TRUE(idle.contains("Content-Type: text/plain; version=0.0.4"));
    EXPECT_EQ(sample(idle, QStringLiteral("dorvan_open_connections")), 0);
    EXPECT_EQ(sample(idle, QStringLiteral("dorvan_login_duration_seconds_count")), 0);

    FrameClient client(server.port());
    const auto ask = [&](const QString& code, const QString& body) {
        client.send(code, body);
        return client.receive().value_or(Reply{}).value(QStringLiteral("결과"));
    };
    EXPECT_EQ(ask(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99"))),
              결과문::성공);
    EXPECT_EQ(ask(코드_로그인, loginBody(QStringLiteral("ghost"), QStringLiteral("guess1"))),
              결과문::로그인실패);
    // The second failure of one ID locks it (--max-failures 2).
    ask(코드_로그인, loginBody(QStringLiteral("ghost"), QStringLiteral("guess2")));
    ask(코드_버젼, {});
    ask(QStringLiteral("123456"), {});

    const QByteArray text = scrape(port);
    const auto count = [&](const char* name) { return sample(text, QString::fromUtf8(name)); };
    EXPECT_EQ(count("dorvan_requests_total{code=\"100001\",result=\"ok\"}"), 1) << text.constData();
    EXPECT_EQ(count("dorvan_requests_total{code=\"100001\",result=\"refused\"}"), 1);
    EXPECT_EQ(count("dorvan_requests_total{code=\"100001\",result=\"locked\"}"), 1);
    EXPECT_EQ(count("dorvan_requests_total{code=\"120001\",result=\"ok\"}"), 1);
    EXPECT_EQ(count("dorvan_requests_total{code=\"other\",result=\"unknown\"}"), 1);
    EXPECT_EQ(count("dorvan_logins_total{result=\"accepted\"}"), 1);
    EXPECT_EQ(count("dorvan_logins_total{result=\"refused\"}"), 1);
    EXPECT_EQ(count("dorvan_logins_total{result=\"locked\"}"), 1);
    EXPECT_EQ(count("dorvan_open_connections"), 1);
    EXPECT_EQ(count("dorvan_hash_jobs_queued"), 0);
    EXPECT_EQ(count("dorvan_login_duration_seconds_count"), 3);
    EXPECT_GT(count("dorvan_login_duration_seconds_sum"), 0);

    client.close();
    EXPECT_TRUE(waitUntil(
        [&] { return sample(scrape(port), QStringLiteral("dorvan_open_connections")) == 0; }));
    EXPECT_FALSE(server.logText().contains(QStringLiteral("secret99")));
    EXPECT_EQ(server.stop(), 0);
}

TEST(MemberdMetrics, OnlyGetOfTheMetricsPathIsServedAndABadScraperCostsNothing) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dir.filePath(QStringLiteral("m.sqlite")),
                           QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = metricsPort(server);
    ASSERT_NE(port, 0);
    struct Case {
        QByteArray request;
        QByteArray status;
    };
    for (const Case& c : {
             Case{"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
             Case{"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 "},
             Case{"GET /metrics?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
             Case{"GET /metrics HTTP/1.1\r\n" + QByteArray(9000, 'x'), "HTTP/1.1 431 "},
         }) {
        EXPECT_TRUE(http(port, c.request).startsWith(c.status)) << c.request.left(40).constData();
    }
    const QByteArray head = http(port, "HEAD /metrics HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 ")) << head.constData();
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "no body to a HEAD";
    // A scraper that connects and says nothing is given up on; the next one is served.
    FrameClient silent(port);
    EXPECT_TRUE(scrape(port).startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(server.stop(), 0);
}

TEST(MemberdMetrics, OffByDefaultAndABadAddressIsRefused) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("m.sqlite"));
    {
        MemberdProcess server({QStringLiteral("--db"), db});
        EXPECT_FALSE(server.logText().contains(QStringLiteral("metrics")));
        EXPECT_EQ(server.stop(), 0);
    }
    ChildProcess::Options options;
    options.stderrPath = dir.filePath(QStringLiteral("err.log"));
    ChildProcess bad(
        programPath(QStringLiteral("dorvan-memberd")),
        {QStringLiteral("--db"), db, QStringLiteral("--metrics"), QStringLiteral("nowhere")},
        options);
    ASSERT_TRUE(bad.waitForFinished(30'000));
    EXPECT_EQ(bad.exitCode(), 2);
    QFile err(options.stderrPath);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("--metrics wants HOST:PORT"));
}

} // namespace
