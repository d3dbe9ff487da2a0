/*
 * Windows side of TcpClient: it resolves the host, connects a non-blocking IPv4 socket, optionally
 * runs the TLS handshake over it, and then moves bytes through a growable input buffer whose
 * unread part lies between head_ and tail_. Every blocking point waits in waitFor, which uses
 * select on the connection socket and on a loopback UDP wake socket. A wake() or interrupt() from
 * elsewhere therefore ends any wait, and the caller then checks interrupted() and drains the wake
 * socket. The host and TLS options are read and written only under hostLock_, so each getter
 * returns a consistent copy. Failures throw DorvanError, and connect() undoes partial state
 * through disconnect().
 */
#include "platform/error.h"
#include "platform/openssl_library.h"
#include "platform/tcp_client.h"
#include "platform/tcp_socket.h"
#include "platform/winsock_start.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Room asked of the kernel per receive; a 1 MiB frame arrives in a handful of calls.
constexpr std::size_t kReceiveChunk = 64 * 1024;

// Milliseconds left until `deadline`, never negative; -1 when there is no deadline.
int remainingMs(bool limited, Clock::time_point deadline) {
    // Example: a deadline 250 ms ahead gives 250, while one already passed gives 0, a select that
    // returns at once and then reports a timeout.
    if (!limited) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<long long>(0, left.count()));
}

// Socket handles fit the int the client keeps them in, as OpenSSL's SSL_set_fd also takes them.
SOCKET handle(int fd) {
    return static_cast<SOCKET>(static_cast<unsigned int>(fd));
}

// A socket that neither a child process inherits nor blocks.
SOCKET openSocket(int type, int protocol) {
    const SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        return s;
    }
    u_long nonBlocking = 1;
    // Non-blocking is what makes connect() report WSAEWOULDBLOCK and makes recv/send report
    // would-block instead of stalling; a socket that cannot be switched is closed here so the
    // caller gets nothing to release.
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Reads the error of the last socket call at the moment of throwing, so it must be called before
// any other socket call overwrites it.
[[noreturn]] void failWith(const QString& what) {
    throw DorvanError(QStringLiteral("%1: %2").arg(what, socketErrorText(lastSocketError())));
}

} // namespace

TcpClient::TcpClient() {
    // Windows can wait on sockets only, so the wake-up channel is one: a UDP socket on loopback
    // that sends to itself; a datagram waiting on it is a wake-up.
    if (!startWinsock()) {
        failWith(QStringLiteral("Cannot start Winsock"));
    }
    const SOCKET wake = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (wake == INVALID_SOCKET) {
        failWith(QStringLiteral("Cannot create the wake-up channel"));
    }
    // Binding to port 0 lets the system pick a free port, getsockname reads it back, and
    // connecting to itself lets wake() send without an address and makes recv take only this
    // socket's own datagrams.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (::bind(wake, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(wake, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        const int error = lastSocketError();
        ::closesocket(wake);
        throw DorvanError(
            QStringLiteral("Cannot create the wake-up channel: %1").arg(socketErrorText(error)));
    }
    wakeFd_ = static_cast<int>(wake);
}

TcpClient::~TcpClient() {
    // The wake socket is closed only here, so it outlives every reconnect; disconnect() releases
    // only the TLS state and the connection socket.
    disconnect();
    ::closesocket(handle(wakeFd_));
}

void TcpClient::setHost(const QString& host) {
    std::lock_guard lock(hostLock_);
    host_ = host;
}

QString TcpClient::host() const {
    std::lock_guard lock(hostLock_);
    return host_;
}

void TcpClient::setTls(const TlsOptions& options) {
    std::lock_guard lock(hostLock_);
    tlsOptions_ = options;
}

TcpClient::TlsOptions TcpClient::tls() const {
    std::lock_guard lock(hostLock_);
    return tlsOptions_;
}

// Order matters: refuse a live connection, clear a dead one, resolve, open, connect with the
// timeout, set TCP_NODELAY, then run the handshake when TLS is enabled.
void TcpClient::connect() {
    if (interrupted()) {
        throwInterrupted();
    }
    if (connected()) {
        throw DorvanError(QStringLiteral("Already connected."));
    }
    disconnect(); // a connection the peer closed: start afresh with an empty buffer

    const QString target = host();
    if (target.isEmpty()) {
        throw DorvanError(QStringLiteral("A host is required."));
    }
    ADDRINFOW hints{};
    // Only IPv4 is asked for and only the first result is used; the copy is clamped to the smaller
    // of the two address sizes.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const std::wstring name = target.toStdWString();
    const std::wstring service = QString::number(port()).toStdWString();
    if (::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        throw DorvanError(QStringLiteral("Host not found: %1").arg(target));
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(sizeof address, found->ai_addrlen));
    ::FreeAddrInfoW(found);

    const SOCKET socket = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        failWith(QStringLiteral("Cannot create a socket"));
    }
    const int fd = static_cast<int>(socket);
    fd_ = fd; // from here on disconnect() releases it on every failure
    const int timeout = connectTimeout();
    const bool limited = timeout > 0;
    // A timeout of 0 or less means no limit: the deadline is still computed but remainingMs then
    // ignores it and waits without end.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    try {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // On a non-blocking socket WSAEWOULDBLOCK means the attempt is under way; any other
            // error fails at once.
            if (lastSocketError() != WSAEWOULDBLOCK) {
                throw DorvanError(socketErrorText(lastSocketError()));
            }
            // A wake-up that is not an interrupt only drains the wake socket and waits again with
            // whatever time is left, so the timeout still covers the whole connect.
            for (;;) {
                const Wait w = waitFor(POLLOUT, remainingMs(limited, deadline));
                if (w == Wait::Ready) {
                    break;
                }
                if (w == Wait::TimedOut) {
                    throw DorvanError(QStringLiteral("Connect timed out."));
                }
                if (interrupted()) {
                    throwInterrupted();
                }
                drainWake(); // a frame queued meanwhile goes out once connected
            }
            int err = 0;
            int len = sizeof err;
            // Readiness alone does not say whether the connect succeeded; SO_ERROR holds its
            // outcome, and a failed getsockopt is reported with its own error.
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) !=
                0) {
                err = lastSocketError();
            }
            if (err != 0) {
                throw DorvanError(socketErrorText(err));
            }
        }
        // Every write is a whole frame; holding its tail back for coalescing only adds latency.
        const BOOL one = TRUE;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                     sizeof one);
        // The handshake gets the same deadline, so one timeout bounds the TCP connect and the TLS
        // handshake together.
        if (tls().enabled) {
            handshake(limited, deadline);
        }
    } catch (...) {
        disconnect();
        throw;
    }
}

// Can be called any number of times. closeTls runs first so that close_notify goes out on a socket
// that is still open.
void TcpClient::disconnect() noexcept {
    closeTls();
    if (fd_ >= 0) {
        ::closesocket(handle(fd_));
    }
    fd_ = -1;
    peerClosed_ = false;
    head_ = tail_ = 0;
}

// Returns only once every byte is out; it waits without a timeout, so only an interrupt or a
// socket error ends a stalled write.
void TcpClient::write(const QByteArray& bytes) {
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Not connected."));
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (ssl_ != nullptr) {
            const int rc = writeTls(bytes.constData() + sent,
                                    int(std::min<qsizetype>(bytes.size() - sent, 1 << 30)));
            if (rc > 0) {
                sent += rc;
                continue;
            }
            const int err = libssl().SSL_get_error(ssl_, rc);
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                throw DorvanError(tlsFailure(QStringLiteral("TLS write failed"), err));
            }
            // SSL_write can need to read before it can write, so the wait follows the direction
            // SSL_get_error names.
            waitToWrite(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            continue;
        }
        const int n = ::send(handle(fd_), bytes.constData() + sent,
                             int(std::min<qsizetype>(bytes.size() - sent, 1 << 30)), 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && isInterruptedCall(lastSocketError())) {
            continue;
        }
        if (n < 0 && isWouldBlock(lastSocketError())) {
            waitToWrite(POLLOUT);
            continue;
        }
        // Reached for a return of 0 or for any error other than an interrupted call or
        // would-block.
        throw DorvanError(socketErrorText(lastSocketError()));
    }
}

// Waits with no timeout, so it is used only where a write must finish or be interrupted.
void TcpClient::waitToWrite(short events) {
    if (interrupted()) {
        throwInterrupted();
    }
    if (waitFor(events, -1) == Wait::Woken) {
        if (interrupted()) {
            throwInterrupted();
        }
        drainWake(); // a frame queued meanwhile is written after this one
    }
}

void TcpClient::checkForDisconnect() const {
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Not connected."));
    }
    if (peerClosed_) {
        throw DorvanError(QStringLiteral("Connection closed gracefully."));
    }
}

// Returns true only when new bytes reached the buffer within ms (negative counts as 0); a timeout,
// a wake-up, a closed link or an interrupt all give false.
bool TcpClient::checkForDataOnSource(int ms) {
    if (fd_ < 0 || peerClosed_ || interrupted()) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        // Bytes OpenSSL already decrypted are received bytes, though the socket is quiet.
        if (ssl_ != nullptr && libssl().SSL_pending(ssl_) > 0) {
            const std::size_t before = inputBufferSize();
            fill();
            if (inputBufferSize() > before) {
                return true;
            }
        }
        // remainingMs(true, ...) always yields a bound here, so this wait never blocks past the
        // deadline.
        switch (waitFor(POLLIN, remainingMs(true, deadline))) {
        case Wait::TimedOut:
            return false;
        case Wait::Woken:
            drainWake();
            return false;
        case Wait::Ready: {
            const std::size_t before = inputBufferSize();
            if (!fill()) {
                return false;
            }
            if (inputBufferSize() > before) {
                return true;
            }
            break; // readiness without bytes: wait on
        }
        }
    }
}

// readMore returns only after the buffer has grown, so there is at least one unread byte at head_.
unsigned char TcpClient::readByteSlow() {
    readMore();
    return static_cast<unsigned char>(buffer_[head_++]);
}

// Loops until the buffer grows. The read timeout bounds the whole call rather than each wait, and
// a closed peer or an interrupt throws instead of returning.
void TcpClient::readMore() {
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Not connected."));
    }
    const int timeout = readTimeout();
    const bool limited = timeout > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    const std::size_t before = inputBufferSize();
    while (inputBufferSize() == before) {
        if (peerClosed_) {
            throw DorvanError(QStringLiteral("Connection closed gracefully."));
        }
        if (interrupted()) {
            throwInterrupted();
        }
        // Bytes OpenSSL has already decrypted never make the socket readable, so waiting on select
        // first could stall with data in hand.
        if (ssl_ != nullptr && libssl().SSL_pending(ssl_) > 0) {
            fill();
            continue;
        }
        switch (waitFor(POLLIN, remainingMs(limited, deadline))) {
        case Wait::TimedOut:
            throw DorvanError(QStringLiteral("Read timed out."));
        case Wait::Woken:
            if (interrupted()) {
                throwInterrupted();
            }
            // A frame queued meanwhile is written in the pass after this read.
            drainWake();
            break;
        case Wait::Ready:
            fill();
            break;
        }
    }
}

// Makes room for at least kReceiveChunk bytes, then does one receive. Example: size 64 KiB, head
// 40 KiB, tail 60 KiB leaves 4 KiB, so 20 KiB move to the front (tail 20 KiB); 44 KiB is still
// short, so the buffer grows to max(128, 84) = 128 KiB.
bool TcpClient::fill() {
    // When everything has been read, resetting both indices avoids a memmove.
    if (head_ == tail_) {
        head_ = tail_ = 0;
    }
    if (buffer_.size() - tail_ < kReceiveChunk) {
        if (head_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + head_, tail_ - head_);
            tail_ -= head_;
            head_ = 0;
        }
        if (buffer_.size() - tail_ < kReceiveChunk) {
            buffer_.resize(std::max(buffer_.size() * 2, tail_ + kReceiveChunk));
        }
    }
    if (ssl_ != nullptr) {
        return fillTls();
    }
    for (;;) {
        const int n = ::recv(handle(fd_), buffer_.data() + tail_,
                             int(std::min<std::size_t>(buffer_.size() - tail_, 1 << 30)), 0);
        if (n > 0) {
            tail_ += std::size_t(n);
            return true;
        }
        // A zero return is the peer's orderly close; it is recorded so later calls report it
        // without reading again.
        if (n == 0) {
            peerClosed_ = true;
            return false;
        }
        const int error = lastSocketError();
        if (isInterruptedCall(error)) {
            continue;
        }
        if (isWouldBlock(error)) {
            // Would-block returns true with no new bytes; callers compare sizes to tell the two
            // apart.
            return true;
        }
        // A reset is the peer gone, as a close is, and is noticed as one by the next call.
        throw DorvanError(socketErrorText(error));
    }
}

TcpClient::Wait TcpClient::waitFor(short events, int timeoutMs) {
    // select, not WSAPoll: WSAPoll does not report a connection attempt that failed. A failed
    // connect shows in the exception set, which counts as ready: the call after it says why.
    const SOCKET socket = handle(fd_);
    const SOCKET wakeSocket = handle(wakeFd_);
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(wakeSocket, &readable);
    if ((events & POLLIN) != 0) {
        FD_SET(socket, &readable);
    }
    if ((events & POLLOUT) != 0) {
        FD_SET(socket, &writable);
    }
    FD_SET(socket, &failed);
    timeval limit{};
    // A negative timeout passes a null limit, so select blocks until something is ready. Example:
    // 2500 ms gives 2 s and 500000 µs.
    if (timeoutMs >= 0) {
        limit.tv_sec = long(timeoutMs / 1000);
        limit.tv_usec = long(timeoutMs % 1000) * 1000;
    }
    const int rc = ::select(0, &readable, &writable, &failed, timeoutMs >= 0 ? &limit : nullptr);
    if (rc == SOCKET_ERROR) {
        if (isInterruptedCall(lastSocketError())) {
            return Wait::Woken; // callers re-check their deadline and the interrupt
        }
        throw DorvanError(socketErrorText(lastSocketError()));
    }
    if (rc == 0) {
        return Wait::TimedOut;
    }
    // The connection socket wins over the wake socket when both are ready; the wake datagram stays
    // queued and makes a later wait return Woken at once.
    if (FD_ISSET(socket, &readable) || FD_ISSET(socket, &writable) || FD_ISSET(socket, &failed)) {
        return Wait::Ready; // errors and hang-ups surface in the call that follows
    }
    return Wait::Woken;
}

// The socket is non-blocking, so the loop stops at the first would-block once every queued wake
// datagram is gone.
void TcpClient::drainWake() noexcept {
    char bytes[64];
    while (::recv(handle(wakeFd_), bytes, sizeof bytes, 0) > 0) {
    }
}

// The result of send is ignored.
void TcpClient::wake() noexcept {
    const char one = 1;
    ::send(handle(wakeFd_), &one, 1, 0);
}

void TcpClient::interrupt() noexcept {
    // The flag is stored before the wake, so a waiter that wakes already sees it set.
    interrupted_.store(true);
    wake();
}

void TcpClient::throwInterrupted() const {
    throw DorvanError(QStringLiteral("Interrupted: the connection is being closed."));
}
