// The metrics listener of the real dorvan-memberd, scraped over HTTP as Prometheus would.

#include "link/ServerUtil.h"
#include "platform/error.h"
#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/metrics_client.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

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

    const QByteArray idle = scrapeMetrics(port);
    ASSERT_TRUE(idle.startsWith("HTTP/1.1 200 OK\r\n")) << idle.constData();
    EXPECT_TRUE(idle.contains("Content-Type: text/plain; version=0.0.4"));
    EXPECT_EQ(metricSample(idle, QStringLiteral("dorvan_open_connections")), 0);
    // Before any client has connected, both the connection gauge and the login histogram's count
    // start at zero.
    EXPECT_EQ(metricSample(idle, QStringLiteral("dorvan_login_duration_seconds_count")), 0);

    // This one connection stays open until the close near the end, so the scrape below counts
    // exactly one open connection.
    FrameClient client(server.port());
    const auto ask = [&](const QString& code, const QString& body) {
        client.send(code, body);
        return client.receive().value_or(Reply{}).value(QStringLiteral("결과"));
    };
    EXPECT_EQ(ask(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("secret99"))),
              결과문::성공);
    // A login for an ID with no account is refused; its second failure comes next and is the one
    // that locks the ID.
    EXPECT_EQ(ask(코드_로그인, loginBody(QStringLiteral("ghost"), QStringLiteral("guess1"))),
              결과문::로그인실패);
    // The second failure of one ID locks it (--max-failures 2).
    ask(코드_로그인, loginBody(QStringLiteral("ghost"), QStringLiteral("guess2")));
    ask(코드_버젼, {});
    // A code the server does not know is counted under code "other" with result "unknown", not
    // under a label of its own.
    ask(QStringLiteral("123456"), {});

    // Every request above has been answered before this scrape, so each counter already holds its
    // final value.
    const QByteArray text = scrapeMetrics(port);
    const auto count = [&](const char* name) {
        return metricSample(text, QString::fromUtf8(name));
    };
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
    // Three login attempts are counted whatever their outcome: one accepted, one refused and one
    // locked.
    EXPECT_EQ(count("dorvan_login_duration_seconds_count"), 3);
    EXPECT_GT(count("dorvan_login_duration_seconds_sum"), 0);
    EXPECT_EQ(count("dorvan_request_duration_seconds_count{code=\"100001\"}"), 3);
    EXPECT_EQ(count("dorvan_request_duration_seconds_bucket{code=\"100001\",le=\"+Inf\"}"), 3);
    EXPECT_EQ(count("dorvan_store_up"), 1);
    EXPECT_EQ(count("dorvan_store_errors_total"), 0);
    EXPECT_GT(count("dorvan_store_call_duration_seconds_count"), 0);
    // A wall-clock timestamp in seconds, so any recent successful store call gives a value above
    // this bound.
    EXPECT_GT(count("dorvan_store_last_success_timestamp_seconds"), 1.7e9);
    // No option here sets the queue size, so this is the capacity the server uses when none is
    // given.
    EXPECT_EQ(count("dorvan_hash_jobs_queue_capacity"), 1000);
    // No TLS, no certificate to expire.
    EXPECT_FALSE(text.contains("dorvan_tls_certificate_expiry_timestamp_seconds"));

    client.close();
    // The server learns of the close asynchronously, so the gauge is polled until it drops back to
    // zero.
    EXPECT_TRUE(waitUntil([&] {
        return metricSample(scrapeMetrics(port), QStringLiteral("dorvan_open_connections")) == 0;
    }));
    // The password sent in the logins must not appear anywhere in the server's log.
    EXPECT_FALSE(server.logText().contains(QStringLiteral("secret99")));
    EXPECT_EQ(server.stop(), 0);
}

TEST(MemberdMetrics, OnlyGetOfTheMetricsAndHealthPathsIsServedAndABadScraperCostsNothing) {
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
             // Only /metrics and /health are served; any other path gets 404.
             Case{"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
             // The balancer's check: the store answers.
             Case{"GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 200 "},
             Case{"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 "},
             Case{"GET /metrics?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
             Case{"GET /metrics HTTP/1.1\r\n" + QByteArray(9000, 'x'), "HTTP/1.1 431 "},
         }) {
        // Each case opens a fresh connection, sends the raw bytes and checks only the status line
        // of the reply.
        EXPECT_TRUE(httpExchange(port, c.request).startsWith(c.status))
            << c.request.left(40).constData();
    }
    // HEAD gets the same status as GET, but the reply has to end right after the blank line that
    // closes the headers.
    const QByteArray head = httpExchange(port, "HEAD /metrics HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 ")) << head.constData();
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "no body to a HEAD";
    // A scraper that connects and says nothing is given up on; the next one is served.
    FrameClient silent(port);
    // The silent connection above is still open while this scrape runs, so the scrape passing
    // shows it did not block the listener.
    EXPECT_TRUE(scrapeMetrics(port).startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(server.stop(), 0);
}

// A balancer takes a server out when /health does not answer within its check's time-out (one
// second in the README's example): no other client of the metrics port may hold it up, not one
// that trickles its request a byte at a time, nor more silent ones than are served at once.
TEST(MemberdMetrics, HealthAnswersWithinASecondWhateverOtherClientsDo) {
    QTemporaryDir dir;
    MemberdProcess server({QStringLiteral("--db"), dir.filePath(QStringLiteral("m.sqlite")),
                           QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = metricsPort(server);
    ASSERT_NE(port, 0) << server.logText().toStdString();

    std::atomic<bool> stop{false};
    // The trickler sends one byte every 150 ms, at most 20 per connection, so its request never
    // completes within a connection's time.
    std::thread trickler([&] {
        // Reconnects as soon as it is dropped, so it is there through the whole test.
        while (!stop) {
            try {
                FrameClient slow(port);
                // The stop flag is also checked inside the loop, so the join below returns within
                // about one 150 ms sleep.
                for (int i = 0; i < 20 && !stop; ++i) {
                    slow.sendRaw("G");
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
            } catch (const DorvanError&) {
                // Closed by the server when its time was up, as it should be.
            }
        }
    });
    // Forty idle connections are opened before the first check, more than the server serves at
    // once.
    std::vector<std::unique_ptr<FrameClient>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<FrameClient>(port));
    }
    for (int check = 0; check < 8; ++check) {
        const auto begin = std::chrono::steady_clock::now();
        const int status = healthStatus(port);
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(status, 200) << "check " << check;
        // Each check must return 200 in under a second, the time-out a balancer's health check
        // would allow.
        EXPECT_LT(took, std::chrono::seconds(1)) << "check " << check;
        // New silent clients keep arriving between the checks.
        silent.push_back(std::make_unique<FrameClient>(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // The trickler is stopped and joined before the last scrape, which shows the listener still
    // serves once the load is gone.
    stop = true;
    trickler.join();
    EXPECT_TRUE(scrapeMetrics(port).startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(server.stop(), 0) << server.logText().toStdString();
}

TEST(MemberdMetrics, OffByDefaultAndABadAddressIsRefused) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("m.sqlite"));
    {
        MemberdProcess server({QStringLiteral("--db"), db});
        // Without --metrics the log never mentions metrics at all.
        EXPECT_FALSE(server.logText().contains(QStringLiteral("metrics")));
        EXPECT_EQ(server.stop(), 0);
    }
    // ChildProcess is used here, not MemberdProcess, because this server is expected to exit at
    // start-up; its stderr goes to a file so the message can be read afterwards.
    ChildProcess::Options options;
    options.stderrPath = dir.filePath(QStringLiteral("err.log"));
    ChildProcess bad(
        programPath(QStringLiteral("dorvan-memberd")),
        {QStringLiteral("--db"), db, QStringLiteral("--metrics"), QStringLiteral("nowhere")},
        options);
    ASSERT_TRUE(bad.waitForFinished(30'000));
    // A --metrics value without HOST:PORT ends the process with exit code 2 before it serves
    // anything.
    EXPECT_EQ(bad.exitCode(), 2);
    QFile err(options.stderrPath);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("--metrics wants HOST:PORT"));
}

} // namespace
