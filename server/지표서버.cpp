#include "server/지표서버.h"

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A scraper that sends nothing, or reads nothing, is given up on after this long.
constexpr int kWaitSeconds = 2;
constexpr qsizetype kMaxRequestBytes = 8 * 1024;

QByteArray 응답(const char* 상태, const QByteArray& 종류, const QByteArray& 본문, bool 머리만) {
    QByteArray out = QByteArray("HTTP/1.1 ") + 상태 + "\r\nContent-Type: " + 종류 +
                     "\r\nContent-Length: " + QByteArray::number(본문.size()) +
                     "\r\nConnection: close\r\n\r\n";
    if (!머리만) {
        out += 본문;
    }
    return out;
}

void 모두보내기(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // the scraper left or stopped reading; nothing to do about it
        }
    }
}

} // namespace

지표서버::지표서버(본문함수 본문, std::function<bool()> 건강)
    : 본문_(std::move(본문)), 건강_(std::move(건강)) {}

지표서버::~지표서버() {
    멈추기();
}

void 지표서버::시작(const QString& 주소) {
    const 듣기소켓 s = 듣기소켓열기(주소, QStringLiteral("--metrics"));
    listenFd_ = s.fd;
    포트_ = s.포트;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        const int err = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        throw DorvanError(QStringLiteral("eventfd: %1").arg(systemError(err)));
    }
    thread_ = std::thread([this] { 지켜서(QStringLiteral("metrics"), [this] { 듣기(); }); });
}

void 지표서버::멈추기() noexcept {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void 지표서버::듣기() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DorvanError(QStringLiteral("poll: %1").arg(systemError(errno)));
        }
        if (fds[1].revents != 0) {
            return;
        }
        const 수락한연결 c = 하나수락(listenFd_);
        if (c.fd < 0) {
            continue; // EAGAIN, a connection gone before it was taken, out of descriptors
        }
        연결옵션주기(c.fd);
        const timeval limit{kWaitSeconds, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Blocking from here on, with the time limits above.
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) & ~O_NONBLOCK);
        응답하기(c.fd);
        ::close(c.fd);
    }
}

void 지표서버::응답하기(int fd) {
    QByteArray request;
    char buf[1024];
    while (!request.contains("\r\n\r\n") && !request.contains("\n\n")) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // closed, timed out or failed before a whole request head arrived
        }
        request.append(buf, n);
        if (request.size() > kMaxRequestBytes) {
            모두보내기(fd, 응답("431 Request Header Fields Too Large", "text/plain", {}, false));
            return;
        }
    }
    const QList<QByteArray> line = request.left(request.indexOf('\n')).trimmed().split(' ');
    const QByteArray method = line.value(0);
    QByteArray path = line.value(1);
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        모두보내기(fd, 응답("405 Method Not Allowed", "text/plain", "GET only\n", false));
    } else if (path == "/health") {
        // Read from what the store calls last found: the check itself never waits on the store.
        const bool up = !건강_ || 건강_();
        모두보내기(fd, up ? 응답("200 OK", "text/plain", "ok: the store answers\n", head)
                          : 응답("503 Service Unavailable", "text/plain",
                                 "down: the store does not answer\n", head));
    } else if (path != "/metrics") {
        모두보내기(fd, 응답("404 Not Found", "text/plain",
                            "metrics are at /metrics, health at /health\n", head));
    } else {
        모두보내기(fd, 응답("200 OK", "text/plain; version=0.0.4; charset=utf-8", 본문_(), head));
    }
}
