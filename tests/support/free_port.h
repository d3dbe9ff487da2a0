#pragma once
// A loopback port on which nothing listens right now: bound once, then released. Good for a
// peer that is to be refused, or for a child process that must be told its port up front (the
// port could be taken in between, which on a test machine's loopback does not happen in
// practice).

#include "platform/error.h"

#include <QtGlobal>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("no free port: %1").arg(systemError(errno)));
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw DorvanError(QStringLiteral("no free port: %1").arg(systemError(err)));
    }
    ::close(fd);
    return ntohs(a.sin_port);
}
