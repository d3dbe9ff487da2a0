/*
 * Blocking TCP client on a non-blocking socket: every wait is one poll on the socket together with
 * an eventfd that wake() and interrupt() write to. connect() resolves the host, connects within a
 * deadline and, with TLS on, finishes with handshake() before returning. write() loops until every
 * byte is sent, waiting only when the kernel cannot take more. readByte(), readMore() and
 * checkForDataOnSource() all refill buffer_ through fill(), which compacts and grows the unread
 * span [head_, tail_). disconnect() resets the socket, TLS state, buffer and peer-closed flag
 * together, so a later connect() starts clean.
 */
#include "platform/tcp_client.h"

#include "platform/error.h"
#include "platform/openssl_library.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Room asked of the kernel per receive; a 1 MiB frame arrives in a handful of calls.
constexpr std::size_t kReceiveChunk = 64 * 1024;

// Milliseconds left until `deadline`, never negative; -1 when there is no deadline.
int remainingMs(bool limited, Clock::time_point deadline) {
    // poll() takes -1 as no limit.
    if (!limited) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, so poll only checks readiness and returns at once; 250 ms
    // left gives 250.
    return int(std::max<long long>(0, left.count()));
}

} // namespace

TcpClient::TcpClient() {
    // Non-blocking lets drainWake() read an empty counter without stalling; a read resets the
    // counter to zero, so several wakes fold into one.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw DorvanError(
            QStringLiteral("Cannot create the wake-up channel: %1").arg(systemError(errno)));
    }
}

TcpClient::~TcpClient() {
    disconnect();
    ::close(wakeFd_);
}

void TcpClient::setHost(const QString& host) {
    // The host and the TLS options share this lock because the setters may run on other threads
    // than connect().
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

void TcpClient::connect() {
    // Checked first, so an interrupted client never opens a socket.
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
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port as a decimal service, 8080 becoming "8080", so getaddrinfo writes it into the
    // address in network order.
    const QByteArray service = QByteArray::number(port());
    if (::getaddrinfo(target.toUtf8().constData(), service.constData(), &hints, &found) != 0 ||
        found == nullptr) {
        throw DorvanError(QStringLiteral("Host not found: %1").arg(target));
    }
    sockaddr_in address{};
    // Only the first result is used; the min keeps the copy inside sockaddr_in.
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(sizeof address, found->ai_addrlen));
    ::freeaddrinfo(found);

    // Non-blocking, so connect() returns at once and the wait below can honour both the deadline
    // and the wake channel.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("Cannot create a socket: %1").arg(systemError(errno)));
    }
    fd_ = fd; // from here on disconnect() releases it on every failure
    const int timeout = connectTimeout();
    const bool limited = timeout > 0;
    // With a time-out of 0 or less, limited is false and the deadline is never consulted; 3000
    // gives a deadline 3 s away that the connect wait and the TLS handshake share.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    try {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno != EINPROGRESS) {
                throw DorvanError(systemError(errno));
            }
            for (;;) {
                // The socket turns writable when the attempt ends, whether it succeeded or failed;
                // remainingMs shrinks each pass, so wakes never extend the deadline.
                const Wait w = waitFor(POLLOUT, remainingMs(limited, deadline));
                if (w == Wait::Ready) {
                    break;
                }
                if (w == Wait::TimedOut) {
                    throw DorvanError(QStringLiteral("Connect timed out."));
                }
                // A wake that is not an interrupt only repeats the wait.
                if (interrupted()) {
                    throwInterrupted();
                }
                drainWake(); // a frame queued meanwhile goes out once connected
            }
            int err = 0;
            socklen_t len = sizeof err;
            // Writability alone does not mean success: SO_ERROR holds the attempt's outcome, 0
            // meaning connected.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = errno;
            }
            if (err != 0) {
                throw DorvanError(systemError(err));
            }
        }
        // Every write is a whole frame; holding its tail back for coalescing only adds latency.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The options read here decide for this connection; later setTls() calls affect only the
        // next one.
        if (tls().enabled) {
            handshake(limited, deadline);
        }
    } catch (...) {
        // Releases the socket and any half-built TLS state, so a failed connect leaves the client
        // unconnected.
        disconnect();
        throw;
    }
}

void TcpClient::disconnect() noexcept {
    closeTls();
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    peerClosed_ = false;
    // Unread bytes are dropped with the connection.
    head_ = tail_ = 0;
}

void TcpClient::write(const QByteArray& bytes) {
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Not connected."));
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (ssl_ != nullptr) {
            // SSL_write takes an int length, hence the cap at 1 << 30 per call.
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
            // WANT_READ means OpenSSL must first read from the socket, so this write waits for
            // POLLIN.
            waitToWrite(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            continue;
        }
        const ssize_t n =
            ::send(fd_, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitToWrite(POLLOUT);
            continue;
        }
        throw DorvanError(systemError(errno));
    }
}

void TcpClient::waitToWrite(short events) {
    if (interrupted()) {
        throwInterrupted();
    }
    // No time-out: the wait ends only when the socket is ready or the channel is signalled.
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
    // Thrown even while received bytes are still unread.
    if (peerClosed_) {
        throw DorvanError(QStringLiteral("Connection closed gracefully."));
    }
}

bool TcpClient::checkForDataOnSource(int ms) {
    if (fd_ < 0 || peerClosed_ || interrupted()) {
        return false;
    }
    // A negative ms counts as 0: one poll that returns at once unless bytes are waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        // Bytes OpenSSL already decrypted are received bytes, though the socket is quiet.
        if (ssl_ != nullptr && libssl().SSL_pending(ssl_) > 0) {
            const std::size_t before = inputBufferSize();
            fill();
            // fill() may add nothing here; the socket wait below then follows.
            if (inputBufferSize() > before) {
                return true;
            }
        }
        // Always bounded, since ms is a time-out here, never "no limit".
        switch (waitFor(POLLIN, remainingMs(true, deadline))) {
        case Wait::TimedOut:
            return false;
        case Wait::Woken:
            // Drained so that the next wait is not ended by the same signal.
            drainWake();
            return false;
        case Wait::Ready: {
            const std::size_t before = inputBufferSize();
            // False only when the peer closed, which fill() has recorded in peerClosed_.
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

unsigned char TcpClient::readByteSlow() {
    readMore();
    // readMore() returns only with at least one new byte, so head_ points at a valid byte.
    return static_cast<unsigned char>(buffer_[head_++]);
}

void TcpClient::readMore() {
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Not connected."));
    }
    const int timeout = readTimeout();
    const bool limited = timeout > 0;
    // Computed once: a wake 200 ms into a 500 ms time-out leaves 300 ms, not a fresh 500.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    const std::size_t before = inputBufferSize();
    // fill() can report success with no bytes (EAGAIN), so the loop runs until the count really
    // grows.
    while (inputBufferSize() == before) {
        if (peerClosed_) {
            throw DorvanError(QStringLiteral("Connection closed gracefully."));
        }
        if (interrupted()) {
            throwInterrupted();
        }
        // Bytes already decrypted are taken without polling, since the socket may stay quiet while
        // they wait.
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

bool TcpClient::fill() {
    // An empty buffer is rewound to the start, reclaiming all its room at no cost.
    if (head_ == tail_) {
        head_ = tail_ = 0;
    }
    // Keeps at least kReceiveChunk free after tail_, compacting first and growing only if still
    // short: size 64 KiB, head 40 KiB, tail 60 KiB leaves 4 KiB free; moving 20 KiB to the front
    // frees 44 KiB, still short, so it grows to max(128, 84) = 128 KiB. The first call grows it
    // from 0 to 64 KiB.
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
        const ssize_t n = ::recv(fd_, buffer_.data() + tail_, buffer_.size() - tail_, 0);
        if (n > 0) {
            tail_ += std::size_t(n);
            return true;
        }
        // recv() returning 0 is the peer's orderly close.
        if (n == 0) {
            peerClosed_ = true;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Spurious readiness: true with nothing added, and callers compare inputBufferSize()
            // to notice.
            return true;
        }
        throw DorvanError(systemError(errno));
    }
}

TcpClient::Wait TcpClient::waitFor(short events, int timeoutMs) {
    // The socket comes first, so its readiness wins when both are ready; the signal then stays in
    // the eventfd and ends the next wait.
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeoutMs);
    if (rc < 0) {
        if (errno == EINTR) {
            return Wait::Woken; // callers re-check their deadline and the interrupt
        }
        throw DorvanError(systemError(errno));
    }
    if (rc == 0) {
        return Wait::TimedOut;
    }
    if (fds[0].revents != 0) {
        return Wait::Ready; // errors and hang-ups surface in the call that follows
    }
    // rc > 0 with the socket idle means only the eventfd fired.
    return Wait::Woken;
}

void TcpClient::drainWake() noexcept {
    quint64 count = 0;
    // When nothing was signalled the read fails with EAGAIN, which is ignored.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

void TcpClient::wake() noexcept {
    const quint64 one = 1;
    // Adds one to the eventfd counter, making it readable until the next drainWake().
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TcpClient::interrupt() noexcept {
    // The flag is set before the wake, so the woken thread finds it when it checks interrupted().
    interrupted_.store(true);
    wake();
}

void TcpClient::throwInterrupted() const {
    throw DorvanError(QStringLiteral("Interrupted: the connection is being closed."));
}
