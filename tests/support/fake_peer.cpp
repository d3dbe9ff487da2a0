/*
 * A loopback TCP server on its own thread that plays the far side of a connection in tests. The
 * test thread queues commands (send bytes, close) and sets a responder under lock_, then wakes the
 * peer's poll loop through an eventfd. The peer thread serves one client at a time: it writes the
 * outbox, splits what arrives into frames at each "<End>", records them and queues the responder's
 * reply. expectFrame checks the recorded frames in order, one per call, counted by checked_. Bytes
 * that cross between the two threads are copied deeply, never shared.
 */
#include "tests/support/fake_peer.h"

#include "link/ServerUtil.h"
#include "platform/error.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Port 0 lets the system choose; getsockname reads the chosen port back into address. Any failing
// step throws with errno's text.
FakePeer::FakePeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t len = sizeof address;
    if (listenFd_ < 0 || wakeFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        throw DorvanError(QStringLiteral("fake peer: %1").arg(systemError(errno)));
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, once both descriptors and port_ are ready.
    thread_ = std::thread([this] { run(); });
}

FakePeer::~FakePeer() {
    // stop_ is set before the wake-up, so the loop sees it as soon as poll returns; joining before
    // closing keeps the thread from using a closed descriptor.
    stop_.store(true);
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    dropClient();
    ::close(listenFd_);
    ::close(wakeFd_);
}

void FakePeer::command(Command c) {
    {
        std::lock_guard lock(lock_);
        commands_.push_back(std::move(c));
    }
    const quint64 one = 1;
    // Each write adds one to the eventfd's counter, making it readable until run drains it.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

namespace {
// Qt shares a QByteArray's bytes between copies and detaches them inside its own (not
// instrumented) library code, which ThreadSanitizer cannot follow. Whatever crosses between
// the test's thread and the peer's is therefore a copy of its own.
QByteArray deepCopy(const QByteArray& bytes) {
    return QByteArray(bytes.constData(), bytes.size());
}
} // namespace

void FakePeer::inject(const QByteArray& bytes) {
    command(Send{deepCopy(bytes)});
}
void FakePeer::closeConnection() {
    command(Close{});
}

// The responder runs on the peer's thread while lock_ is held, once for each complete frame.
void FakePeer::setResponder(std::function<QByteArray(const QByteArray&)> responder) {
    std::lock_guard lock(lock_);
    responder_ = std::move(responder);
}

int FakePeer::connections() const {
    std::lock_guard lock(lock_);
    return connections_;
}

QByteArray FakePeer::received() const {
    std::lock_guard lock(lock_);
    return deepCopy(received_);
}

QList<QByteArray> FakePeer::frames() const {
    std::lock_guard lock(lock_);
    QList<QByteArray> out;
    for (const QByteArray& frame : frames_) {
        out.append(deepCopy(frame));
    }
    return out;
}

// Bytes handed to the kernel count as sent; the client need not have read them yet.
bool FakePeer::allSent() const {
    std::lock_guard lock(lock_);
    return commands_.empty() && outbox_.isEmpty();
}

void FakePeer::dropClient() {
    if (clientFd_ >= 0) {
        ::close(clientFd_);
        clientFd_ = -1;
    }
}

void FakePeer::run() {
    while (!stop_.load()) {
        // Take the commands that can run now: sends queue up, a close waits for the outbox.
        {
            std::lock_guard lock(lock_);
            // Commands wait while no client is connected, so ones queued before a connection go
            // out on the next one.
            while (!commands_.empty() && clientFd_ >= 0) {
                if (auto* send = std::get_if<Send>(&commands_.front())) {
                    outbox_.append(send->bytes.constData(), send->bytes.size());
                } else if (outbox_.isEmpty()) {
                    dropClient();
                } else {
                    break;
                }
                commands_.erase(commands_.begin());
            }
        }
        pollfd fds[3] = {{listenFd_, POLLIN, 0},
                         {wakeFd_, POLLIN, 0},
                         {clientFd_, short(POLLIN | (outbox_.isEmpty() ? 0 : POLLOUT)), 0}};
        // The client descriptor is polled only when connected, by passing 2 instead of 3 entries;
        // the one-second limit lets the loop see stop_ even without a wake-up, and a failed poll
        // just starts the round again.
        if (::poll(fds, clientFd_ >= 0 ? 3 : 2, 1000) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            quint64 count = 0;
            // Draining the counter stops the eventfd from waking poll again at once.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // A new connection replaces the old one, and the outbox is cleared so bytes meant
                // for the old client never reach the new one.
                dropClient();
                clientFd_ = fd;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard lock(lock_);
                ++connections_;
                outbox_.clear();
            }
            continue; // the new descriptor was not polled yet
        }
        if (clientFd_ < 0) {
            continue;
        }
        // A partial send removes only the n bytes written; EAGAIN and EINTR are retried on a later
        // round, any other error drops the client.
        if (fds[2].revents & POLLOUT) {
            const ssize_t n =
                ::send(clientFd_, outbox_.constData(), size_t(outbox_.size()), MSG_NOSIGNAL);
            if (n > 0) {
                std::lock_guard lock(lock_);
                outbox_.remove(0, n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                dropClient();
                continue;
            }
        }
        // POLLHUP and POLLERR also lead to recv, which then returns 0 or an error, and the client
        // is dropped.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[65536];
            const ssize_t n = ::recv(clientFd_, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                dropClient();
                continue;
            }
            if (n > 0) {
                QByteArray reply;
                {
                    std::lock_guard lock(lock_);
                    received_.append(chunk, n);
                    pendingFrame_.append(chunk, n);
                    qsizetype end;
                    // Splits at each "<End>", dropping the 5-byte marker: "A<End>B<End>C" yields
                    // frames "A" and "B", and "C" stays pending until its own marker arrives.
                    while ((end = pendingFrame_.indexOf("<End>")) >= 0) {
                        const QByteArray frame = pendingFrame_.left(end);
                        pendingFrame_.remove(0, end + 5);
                        frames_.append(frame);
                        if (responder_) {
                            const QByteArray r = responder_(frame);
                            reply.append(r.constData(), r.size());
                        }
                    }
                    outbox_.append(reply.constData(), reply.size());
                }
            }
        }
    }
}

namespace {

// A body as a failure message shows it: quoted, with its line ends visible.
std::string shown(const QString& body) {
    QString out = body;
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return '"' + out.toStdString() + '"';
}

} // namespace

// number is 1-based, for the failure message; failures are reported at the caller's source
// location.
void FakePeer::expectFrame(const QString& code, const QString& body, std::source_location where) {
    const qsizetype number = checked_ + 1;
    QByteArray frame;
    const bool arrived = waitUntil([&] {
        std::lock_guard lock(lock_);
        if (checked_ < frames_.size()) {
            frame = deepCopy(frames_[checked_]);
            return true;
        }
        return false;
    });
    if (!arrived) {
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "frame " << number << " never came; expected " << code.toStdString() << ' '
            << shown(body);
        return;
    }
    // checked_ advances only once a frame has arrived, so a frame that never came is expected
    // again by the next call.
    ++checked_;
    const QString receivedCode = QString::fromLatin1(frame.left(kCodeLength));
    TStringStream plain(frame);
    // A frame whose 스트림압축풀기 result is not 성공 fails the check even when its code matches.
    const bool readable = 스트림압축풀기(plain, kMaxPlainBody) == 압축풀기결과::성공;
    const QString receivedBody = 본문텍스트(plain);
    if (readable && receivedCode == code && receivedBody == body) {
        return;
    }
    ADD_FAILURE_AT(where.file_name(), int(where.line()))
        << "frame " << number << " is not the one expected\n  expected: " << code.toStdString()
        << ' ' << shown(body) << "\n  received: " << receivedCode.toStdString() << ' '
        << (readable ? shown(receivedBody) : std::string("(a body that does not decompress)"));
}
