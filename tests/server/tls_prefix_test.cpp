// A TLS session that starts after a stage ahead of it (a balancer's header) has already taken
// the first bytes of the handshake off the socket: those bytes must reach OpenSSL first.

#include "server/TLS문맥.h"
#include "tests/support/test_certificates.h"

#include <QByteArray>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives the server side on a non-blocking socket until `step` completes or fails.
template <typename F> TLS세션::결과 drive(int fd, F&& step) {
    for (;;) {
        const TLS세션::결과 r = step();
        if (r != TLS세션::결과::읽기대기 && r != TLS세션::결과::쓰기대기) {
            return r;
        }
        pollfd p{fd, short(r == TLS세션::결과::쓰기대기 ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, 10'000) <= 0) {
            return TLS세션::결과::오류;
        }
    }
}

TEST(TlsSession, BytesAStageAheadAlreadyReadReachTheHandshake) {
    TestCertificates certs;
    const auto files = certs.make(QStringLiteral("server"));
    const TLS문맥 context(files.certificate, files.key);
    for (const int taken : {1, 10, 200}) {
        SCOPED_TRACE(taken);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        QByteArray clientGot;
        const timeval limit{10, 0}; // a server that failed must not hold the client forever
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::thread client([&] {
            SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fds[1]);
            if (SSL_connect(ssl) == 1 && SSL_write(ssl, "hello", 5) == 5) {
                char buf[16];
                const int n = SSL_read(ssl, buf, sizeof buf);
                clientGot = QByteArray(buf, std::max(n, 0));
            }
            SSL_free(ssl);
            SSL_CTX_free(ctx);
            ::shutdown(fds[1], SHUT_RDWR);
        });
        // The stage ahead takes the first bytes of the ClientHello, as a header reader that
        // read past its header would.
        QByteArray ahead;
        while (ahead.size() < taken) {
            char buf[256];
            const ssize_t n = ::recv(fds[0], buf, std::size_t(taken - ahead.size()), 0);
            ASSERT_GT(n, 0);
            ahead.append(buf, n);
        }
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        TLS세션 session(context.새세션(fds[0], ahead));
        EXPECT_EQ(drive(fds[0], [&] { return session.악수(); }), TLS세션::결과::완료)
            << session.오류().toStdString();
        char buf[16];
        int n = 0;
        EXPECT_EQ(drive(fds[0], [&] { return session.읽기(buf, sizeof buf, n); }),
                  TLS세션::결과::완료);
        EXPECT_EQ(QByteArray(buf, n), "hello");
        EXPECT_EQ(drive(fds[0], [&] { return session.쓰기("world", 5, n); }), TLS세션::결과::완료);
        client.join();
        EXPECT_EQ(clientGot, "world");
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

} // namespace
