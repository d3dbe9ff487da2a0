/*
 * Turns an operator's "HOST:PORT" text into a bound, listening, non-blocking TCP socket, then
 * takes the connections that arrive on it one at a time. 듣기소켓열기 parses the text with 듣기주소해석,
 * resolves it with getaddrinfo, binds the first result, and reads back the port the kernel gave.
 * 하나수락 names each peer with 주소텍스트, and 주소키 cuts that name down to a per-host key. 연결옵션주기 sets the
 * TCP options for a connection that is kept. Failures while opening are thrown as DorvanError; a
 * failed accept is returned as an errno in the result.
 */
#include "server/듣기소켓.h"

#include "platform/error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

std::pair<QString, quint16> 듣기주소해석(const QString& 주소, const QString& 설정이름) {
    // The last colon is used, not the first, so an IPv6 host keeps its own colons: "[::1]:80"
    // splits into "[::1]" and "80".
    const qsizetype colon = 주소.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        throw DorvanError(QStringLiteral("%1 wants HOST:PORT, got \"%2\"").arg(설정이름, 주소));
    }
    QString host = 주소.left(colon);
    bool ok = false;
    const uint port = 주소.mid(colon + 1).toUInt(&ok);
    // toUInt fails on an empty or non-numeric port, so ":" alone or "host:http" throws. A value
    // such as 70000 passes toUInt and is rejected by the range check.
    if (!ok || port > 65535) {
        throw DorvanError(
            QStringLiteral("%1: \"%2\" is not a port").arg(설정이름, 주소.mid(colon + 1)));
    }
    // Brackets are stripped only as a pair, so "[::1]" reaches getaddrinfo as "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    // ":8080" leaves the host empty, and it is replaced by the IPv4 wildcard.
    if (host.isEmpty()) {
        host = QStringLiteral("0.0.0.0");
    }
    return {host, quint16(port)};
}

QString 주소텍스트(const sockaddr_storage& ss) {
    char host[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(ntohs(a->sin_port));
    }
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(ntohs(a->sin6_port));
    }
    return QStringLiteral("?");
}

QString 주소키(const QString& 접속주소) {
    const qsizetype colon = 접속주소.lastIndexOf(QLatin1Char(':'));
    return colon > 0 && !접속주소.endsWith(QLatin1Char(']')) ? 접속주소.left(colon) : 접속주소;
}

듣기소켓 듣기소켓열기(const QString& 주소, const QString& 설정이름) {
    const auto [host, port] = 듣기주소해석(주소, 설정이름);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV fits because the port is always digits here, so no service-name lookup is
    // made.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    const int rc = getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &res);
    if (rc != 0) {
        throw DorvanError(QStringLiteral("cannot resolve %1: %2")
                              .arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    }
    // The guard frees the addrinfo list on every exit, including the throws below. Only the first
    // result is tried.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(res, &freeaddrinfo);
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("socket: %1").arg(systemError(errno)));
    }
    // errno is saved before close can overwrite it. The socket is closed, and the error is
    // returned for the caller to throw, so no failing step below leaks the descriptor.
    const auto 실패 = [&](const QString& what) {
        const int err = errno;
        ::close(fd);
        return DorvanError(QStringLiteral("%1: %2").arg(what, systemError(err)));
    };
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
        throw 실패(QStringLiteral("cannot listen on %1").arg(주소));
    }
    // When a server restarts, every launcher reconnects at once: ask for the longest queue of
    // waiting connections; the kernel caps it at net.core.somaxconn.
    if (::listen(fd, 65535) != 0) {
        throw 실패(QStringLiteral("listen"));
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Reading the address back gives the port the kernel chose when 주소 asked for port 0.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        throw 실패(QStringLiteral("getsockname"));
    }
    const quint16 boundPort = bound.ss_family == AF_INET6
                                  ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return {fd, boundPort};
}

수락한연결 하나수락(int listenFd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    수락한연결 r;
    r.fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // EAGAIN or EWOULDBLOCK here means no connection was waiting. Either way, 주소 stays empty.
    if (r.fd < 0) {
        r.오류 = errno;
        return r;
    }
    r.주소 = 주소텍스트(peer);
    return r;
}

void 연결옵션주기(int fd, int keepalive초) {
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Dead-peer detection takes about keepalive초 plus 60 seconds: with 60 it is about 60 + 6 × 10
    // = 120 s of silence. A value of 0 or less leaves keepalive off.
    if (keepalive초 > 0) {
        const int interval = 10;
        const int probes = 6;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepalive초, sizeof keepalive초);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
}
