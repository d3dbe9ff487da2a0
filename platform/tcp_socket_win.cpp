#include "platform/tcp_socket.h"
#include "platform/windows_error.h"

int lastSocketError() {
    return ::WSAGetLastError();
}

void clearSocketError() {
    ::WSASetLastError(0);
}

bool isWouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}

bool isInterruptedCall(int error) {
    return error == WSAEINTR;
}

QString socketErrorText(int error) {
    return windowsError(static_cast<unsigned long>(error));
}

bool peerStillConnected(qintptr socket) {
    const auto s = static_cast<SOCKET>(socket);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{};
    const int rc = ::select(0, &readable, nullptr, nullptr, &now);
    if (rc < 0) {
        return false;
    }
    if (rc == 0) {
        return true; // nothing to read: not closed either
    }
    // Readable: bytes waiting, or the end. A peek tells which and leaves the bytes where they are.
    char byte = 0;
    const int n = ::recv(s, &byte, 1, MSG_PEEK);
    return n > 0 || (n < 0 && isWouldBlock(lastSocketError()));
}

bool isIpAddress(const QByteArray& name) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, name.constData(), buf) == 1 ||
           ::inet_pton(AF_INET6, name.constData(), buf) == 1;
}
