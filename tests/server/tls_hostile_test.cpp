// The server's TLS against clients that mean harm, on loopback: each test is one way a client
// without an account could hold the server, stall it or make it spend memory through TLS;
// other clients must be served throughout.

#include "link/ServerUtil.h"
#include "platform/tcp_client.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/metrics_client.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QFile>
#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// A TLS client on a blocking socket that accepts any certificate: the peer under test is the
// server, not its certificate.
class TlsPeer {
public:
    // first: bytes sent in the clear before the handshake (a balancer's PROXY header), at once
    // or a byte at a time.
    explicit TlsPeer(quint16 port, int maxVersion = TLS1_3_VERSION, const QByteArray& first = {},
                     bool trickle = false)
        : ctx_(SSL_CTX_new(TLS_client_method())), fd_(connectTo(port)) {
        for (qsizetype at = 0; at < first.size();) {
            const qsizetype n = trickle ? 1 : first.size();
            ::send(fd_, first.constData() + at, std::size_t(n), MSG_NOSIGNAL);
            at += n;
            if (trickle) {
                ::usleep(5'000);
            }
        }
        SSL_CTX_set_max_proto_version(ctx_, maxVersion);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        handshaken_ = SSL_connect(ssl_) == 1;
    }
    ~TlsPeer() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        if (fd_ >= 0) {
            ::close(fd_);
        }
        ERR_clear_error();
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool handshaken() const { return handshaken_; }
    // The pin of the certificate the server showed.
    QByteArray serverPin() const {
        X509* cert = SSL_get1_peer_certificate(ssl_);
        unsigned char* der = nullptr;
        const int len = cert != nullptr ? i2d_X509(cert, &der) : 0;
        QByteArray pin =
            len > 0 ? TcpClient::publicKeyPin(QByteArray(reinterpret_cast<char*>(der), len))
                    : QByteArray();
        OPENSSL_free(der);
        X509_free(cert);
        return pin;
    }
    SSL* ssl() const { return ssl_; }
    int fd() const { return fd_; }
    // A version request and its reply through TLS: true when the reply came.
    bool versionAnswered() {
        const QByteArray frame = 전송프레임(코드_버젼, {});
        if (!handshaken_ || SSL_write(ssl_, frame.constData(), int(frame.size())) <= 0) {
            return false;
        }
        QByteArray got;
        char buf[4096];
        while (!got.endsWith("<End>")) {
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            got.append(buf, n);
        }
        return got.startsWith(코드_버젼.toLatin1());
    }
    // True when the server closed (or broke off) the connection within the socket's time-out.
    bool closedByServer() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                return true;
            }
            if (n < 0) {
                return false;
            }
        }
    }

private:
    SSL_CTX* ctx_;
    int fd_;
    SSL* ssl_ = nullptr;
    bool handshaken_ = false;
};

// The start of a TLS handshake record announcing 512 bytes, of which the peer sends 100.
QByteArray halfAHandshake() {
    return QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + QByteArray(89, 'x');
}

class HostileTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        files = new TestCertificates::Files(certs->make(QStringLiteral("server")));
    }
    static void TearDownTestSuite() {
        delete files;
        delete certs;
    }
    std::unique_ptr<MemberdProcess> start(QStringList extra = {}) {
        return std::make_unique<MemberdProcess>(
            QStringList{QStringLiteral("--db"), dir.filePath(QStringLiteral("m.sqlite")),
                        QStringLiteral("--tls-cert"), files->certificate,
                        QStringLiteral("--tls-key"), files->key} +
            extra);
    }
    static TestCertificates* certs;
    static TestCertificates::Files* files;
    QTemporaryDir dir;
};
TestCertificates* HostileTls::certs = nullptr;
TestCertificates::Files* HostileTls::files = nullptr;

// Behind a balancer the PROXY header comes first, in the clear, and the handshake right after
// it, often in the same segment: the header is taken off alone and TLS gets the rest.
TEST_F(HostileTls, ABalancersHeaderComesBeforeTheHandshake) {
    const auto server = start({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
    const QByteArray v1 = "PROXY TCP4 203.0.113.7 127.0.0.1 40001 31058\r\n";
    TlsPeer v1Client(server->port(), TLS1_3_VERSION, v1);
    ASSERT_TRUE(v1Client.handshaken());
    EXPECT_TRUE(v1Client.versionAnswered());
    EXPECT_TRUE(server->waitForLog(QStringLiteral("connected 203.0.113.7:40001 via 127.0.0.1")));

    // A version 2 header for 198.51.100.9:40002, sent a byte at a time before the handshake.
    QByteArray v2("\r\n\r\n\x00\r\nQUIT\n\x21\x11\x00\x0c", 16);
    v2 += QByteArray("\xc6\x33\x64\x09\x7f\x00\x00\x01\x9c\x42\x79\x52", 12);
    TlsPeer trickled(server->port(), TLS1_3_VERSION, v2, true);
    ASSERT_TRUE(trickled.handshaken());
    EXPECT_TRUE(trickled.versionAnswered());
    EXPECT_TRUE(server->waitForLog(QStringLiteral("connected 198.51.100.9:40002 via 127.0.0.1")));

    // A plain frame after the header still works on the same port.
    FrameClient plain(server->port());
    plain.sendRaw(v1);
    plain.send(코드_버젼);
    const std::optional<Reply> reply = plain.receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->code, 코드_버젼);
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(HostileTls, AStalledHandshakeIsClosedAtTheIdleTimeOut) {
    const auto server = start({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    FrameClient staller(server->port());
    staller.sendRaw(halfAHandshake());
    EXPECT_TRUE(staller.waitClosed(10'000));
    EXPECT_TRUE(server->waitForLog(QStringLiteral("(idle for 1 s)")));
    EXPECT_EQ(server->stop(), 0);
}

// The server's goodbye on a TLS connection (close_notify) goes out on that connection, before
// its socket closes: written after, it found a closed descriptor, or one that another thread
// had just opened under the same number (a scrape, a store file).
TEST_F(HostileTls, AClosedTlsConnectionGetsItsCloseNotify) {
    const auto server = start({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    TlsPeer idle(server->port());
    ASSERT_TRUE(idle.handshaken());
    ASSERT_TRUE(idle.versionAnswered());
    char buf[64];
    EXPECT_EQ(SSL_read(idle.ssl(), buf, sizeof buf), 0);
    EXPECT_EQ(SSL_get_error(idle.ssl(), 0), SSL_ERROR_ZERO_RETURN)
        << "the idle time-out closed the connection without a close_notify";
    EXPECT_TRUE(server->waitForLog(QStringLiteral("(idle for 1 s)")));
    EXPECT_EQ(server->stop(), 0);
}

// Each hostile peer is cut off with the reason in the log, and a well-behaved TLS client is
// served right after it.
TEST_F(HostileTls, BrokenTlsCostsOnlyThatConnection) {
    const auto server = start();
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* logged;
    };
    const Case raw[] = {
        {"garbage after 0x16", "\x16" + QByteArray(4000, 'A'), "TLS handshake failed"},
        {"a record beyond the largest TLS allows",
         QByteArray("\x16\x03\x01\xff\xff", 5) + QByteArray(65535, 'B'), "TLS handshake failed"},
    };
    for (const Case& c : raw) {
        SCOPED_TRACE(c.name);
        FrameClient hostile(server->port());
        try {
            hostile.sendRaw(c.bytes);
        } catch (const std::exception&) {
            // closed while still sending: that is the point
        }
        EXPECT_TRUE(hostile.waitClosed(10'000));
        EXPECT_TRUE(server->waitForLog(QString::fromLatin1(c.logged)));
        TlsPeer good(server->port());
        EXPECT_TRUE(good.versionAnswered());
    }

    // After a good handshake: an application record far beyond 16 KiB.
    {
        TlsPeer huge(server->port());
        ASSERT_TRUE(huge.handshaken());
        const QByteArray record = QByteArray("\x17\x03\x03\xff\xff", 5) + QByteArray(65535, 'C');
        ::send(huge.fd(), record.constData(), std::size_t(record.size()), MSG_NOSIGNAL);
        EXPECT_TRUE(huge.closedByServer());
        EXPECT_TRUE(server->waitForLog(QStringLiteral("TLS read failed")));
        TlsPeer good(server->port());
        EXPECT_TRUE(good.versionAnswered());
    }

    // Renegotiation (TLS 1.2) is refused; the connection never redoes its handshake.
    {
        TlsPeer renegotiating(server->port(), TLS1_2_VERSION);
        ASSERT_TRUE(renegotiating.handshaken());
        ASSERT_TRUE(renegotiating.versionAnswered());
        ASSERT_EQ(SSL_renegotiate(renegotiating.ssl()), 1);
        EXPECT_NE(SSL_do_handshake(renegotiating.ssl()), 1);
        TlsPeer good(server->port());
        EXPECT_TRUE(good.versionAnswered());
    }
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(HostileTls, AThousandHalfOpenHandshakesHoldLittleAndBlockNobody) {
    const auto server =
        start({QStringLiteral("--connections-per-address"), QStringLiteral("2000"),
               QStringLiteral("--connections-per-second"), QStringLiteral("100000")});
    const qint64 before = processStatusKb("VmRSS", server->pid());
    std::vector<std::unique_ptr<FrameClient>> halfOpen;
    for (int i = 0; i < 1000; ++i) {
        halfOpen.push_back(std::make_unique<FrameClient>(server->port()));
        halfOpen.back()->sendRaw(halfAHandshake());
    }
    TlsPeer good(server->port());
    EXPECT_TRUE(good.versionAnswered()) << "a client among a thousand stalled handshakes";
    FrameClient plain(server->port());
    plain.send(코드_버젼);
    EXPECT_TRUE(plain.receive().has_value());
    const qint64 after = processStatusKb("VmRSS", server->pid());
    // A stalled handshake holds an OpenSSL session and the part of one record: tens of KiB.
    // ThreadSanitizer shadows every byte the server touches, several times over: under it the
    // server's size says nothing about what it keeps, and the others being served is the check.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after - before, 100 * 1024) << before << " kB before, " << after << " kB after";
#else
    (void)before;
    (void)after;
#endif
    EXPECT_EQ(server->stop(), 0);
}

// A renewal: the files are replaced and SIGHUP read; open connections keep their session,
// new ones get the new certificate, and a pair that cannot be used changes nothing.
TEST_F(HostileTls, SighupTakesARenewedCertificateWithoutDroppingConnections) {
    const QString cert = dir.filePath(QStringLiteral("live.crt"));
    const QString key = dir.filePath(QStringLiteral("live.key"));
    const auto replace = [&](const TestCertificates::Files& by) {
        QFile::remove(cert);
        QFile::remove(key);
        return QFile::copy(by.certificate, cert) && QFile::copy(by.key, key);
    };
    const auto first = certs->make(QStringLiteral("first"));
    TestCertificates::Terms longer;
    longer.notAfterDays = 90;
    const auto renewed = certs->make(QStringLiteral("renewed"), longer);
    ASSERT_TRUE(replace(first));
    MemberdProcess server({QStringLiteral("--db"), dir.filePath(QStringLiteral("m.sqlite")),
                           QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key,
                           QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    TlsPeer open(server.port());
    ASSERT_TRUE(open.versionAnswered());
    EXPECT_EQ(open.serverPin(), first.pin);
    // The expiry the operator's alert reads: the offered certificate's, in days from now.
    const auto expiryDays = [&] {
        const double at =
            metricSample(scrapeMetrics(metricsPort(server)),
                         QStringLiteral("dorvan_tls_certificate_expiry_timestamp_seconds"));
        return std::lround((at - double(QDateTime::currentSecsSinceEpoch())) / 86400);
    };
    EXPECT_EQ(expiryDays(), 30);

    ASSERT_TRUE(replace(renewed));
    ::kill(pid_t(server.pid()), SIGHUP);
    ASSERT_TRUE(server.waitForLog(QStringLiteral("TLS certificate read again")));
    EXPECT_TRUE(open.versionAnswered()) << "the open connection survived the reload";
    TlsPeer fresh(server.port());
    EXPECT_TRUE(fresh.versionAnswered());
    EXPECT_EQ(fresh.serverPin(), renewed.pin);
    EXPECT_EQ(expiryDays(), 90);

    // A key that does not belong to the certificate: logged, and the renewed pair stays.
    QFile::remove(key);
    ASSERT_TRUE(QFile::copy(first.key, key));
    ::kill(pid_t(server.pid()), SIGHUP);
    ASSERT_TRUE(server.waitForLog(QStringLiteral("keeping the current TLS certificate")));
    TlsPeer after(server.port());
    EXPECT_TRUE(after.versionAnswered());
    EXPECT_EQ(after.serverPin(), renewed.pin);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
