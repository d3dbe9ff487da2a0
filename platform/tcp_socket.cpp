/*
 * POSIX versions of the socket helpers: errors come from errno, the peer check polls with a zero
 * timeout and never reads, and an address is recognised by parsing it as IPv4 and then as IPv6.
 */
#include "platform/tcp_socket.h"

#include "platform/error.h"

int lastSocketError() {
    return errno;
}

void clearSocketError() {
    errno = 0;
}

bool isWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool isInterruptedCall(int error) {
    return error == EINTR;
}

QString socketErrorText(int error) {
    return systemError(error);
}

bool peerStillConnected(qintptr socket) {
    pollfd p{int(socket), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool isIpAddress(const QByteArray& name) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, name.constData(), buf) == 1 ||
           ::inet_pton(AF_INET6, name.constData(), buf) == 1;
}
