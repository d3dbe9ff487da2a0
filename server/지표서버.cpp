#include "server/지표서버.h"

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A scraper has this long, from its connection to the last byte of the answer, for the whole
// exchange: one that trickles its request, or reads nothing, is closed when it runs out.
constexpr auto kRequestTime = std::chrono::seconds(2);
constexpr qsizetype kMaxRequestBytes = 8 * 1024;
// Connections served at once. When all are taken, the one with the least time left makes room
// for the new one: a balancer's check sends its request at once and is answered at once, so a
// crowd of silent or slow clients never keeps it waiting.
constexpr std::size_t kMaxConnections = 32;

QByteArray 응답(const char* 상태, const QByteArray& 종류, const QByteArray& 본문, bool 머리만) {
    QByteArray out = QByteArray("HTTP/1.1 ") + 상태 + "\r\nContent-Type: " + 종류 +
                     "\r\nContent-Length: " + QByteArray::number(본문.size()) +
                     "\r\nConnection: close\r\n\r\n";
    if (!머리만) {
        out += 본문;
    }
    return out;
}

} // namespace

// One scraper's exchange: the request as it arrives, then the answer as it leaves.
struct 지표서버::요청 {
    int fd = -1;
    std::chrono::steady_clock::time_point 마감;
    QByteArray 받은것;
    QByteArray 보낼것;
    qsizetype 보낸만큼 = 0;
    bool 답함 = false;
};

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
    std::vector<요청> 요청들;
    const auto 닫기 = [](요청& r) {
        ::close(r.fd);
        r.fd = -1;
    };
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        for (요청& r : 요청들) {
            if (r.마감 <= now) {
                닫기(r); // out of time, whatever it was doing
            }
        }
        std::erase_if(요청들, [](const 요청& r) { return r.fd < 0; });

        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int timeout = -1;
        for (const 요청& r : 요청들) {
            fds.push_back({r.fd, short(r.답함 ? POLLOUT : POLLIN), 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(r.마감 - now).count() + 1;
            timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
        }
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DorvanError(QStringLiteral("poll: %1").arg(systemError(errno)));
        }
        if (fds[1].revents != 0) {
            for (요청& r : 요청들) {
                닫기(r);
            }
            return;
        }
        for (std::size_t i = 0; i < 요청들.size(); ++i) {
            if (fds[i + 2].revents != 0) {
                진행하기(요청들[i]);
                if (요청들[i].fd >= 0 && 요청들[i].답함 &&
                    요청들[i].보낸만큼 == 요청들[i].보낼것.size()) {
                    닫기(요청들[i]);
                }
            }
        }
        std::erase_if(요청들, [](const 요청& r) { return r.fd < 0; });
        if (fds[0].revents != 0) {
            // Taken a few at a time, so that a flood of connections cannot starve the ones
            // already here of their turn.
            for (std::size_t taken = 0; taken < kMaxConnections / 2; ++taken) {
                const 수락한연결 c = 하나수락(listenFd_);
                if (c.fd < 0) {
                    break; // EAGAIN, a connection gone before it was taken, out of descriptors
                }
                연결옵션주기(c.fd);
                if (요청들.size() >= kMaxConnections) {
                    auto oldest = std::min_element(
                        요청들.begin(), 요청들.end(),
                        [](const 요청& a, const 요청& b) { return a.마감 < b.마감; });
                    ::close(oldest->fd);
                    요청들.erase(oldest);
                }
                요청 r;
                r.fd = c.fd;
                r.마감 = std::chrono::steady_clock::now() + kRequestTime;
                요청들.push_back(std::move(r));
            }
        }
    }
}

void 지표서버::진행하기(요청& r) {
    if (r.답함) {
        while (r.보낸만큼 < r.보낼것.size()) {
            const ssize_t n = ::send(r.fd, r.보낼것.constData() + r.보낸만큼,
                                     size_t(r.보낼것.size() - r.보낸만큼), MSG_NOSIGNAL);
            if (n > 0) {
                r.보낸만큼 += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return; // the rest when the scraper reads
            } else {
                ::close(r.fd); // the scraper left or stopped reading; nothing to do about it
                r.fd = -1;
                return;
            }
        }
        return;
    }
    char buf[1024];
    for (;;) {
        const ssize_t n = ::recv(r.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest of the head later, within the deadline
        }
        if (n <= 0) {
            ::close(r.fd); // closed or failed before a whole request head arrived
            r.fd = -1;
            return;
        }
        r.받은것.append(buf, n);
        if (r.받은것.size() > kMaxRequestBytes) {
            r.보낼것 = 응답("431 Request Header Fields Too Large", "text/plain", {}, false);
            break;
        }
        if (r.받은것.contains("\r\n\r\n") || r.받은것.contains("\n\n")) {
            r.보낼것 = 답하기(r.받은것);
            break;
        }
    }
    r.답함 = true;
    진행하기(r);
}

QByteArray 지표서버::답하기(const QByteArray& request) const {
    const QList<QByteArray> line = request.left(request.indexOf('\n')).trimmed().split(' ');
    const QByteArray method = line.value(0);
    QByteArray path = line.value(1);
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        return 응답("405 Method Not Allowed", "text/plain", "GET only\n", false);
    }
    if (path == "/health") {
        // Read from what the store calls last found: the check itself never waits on the store.
        const bool up = !건강_ || 건강_();
        return up ? 응답("200 OK", "text/plain", "ok: the store answers\n", head)
                  : 응답("503 Service Unavailable", "text/plain",
                         "down: the store does not answer\n", head);
    }
    if (path != "/metrics") {
        return 응답("404 Not Found", "text/plain", "metrics are at /metrics, health at /health\n",
                    head);
    }
    return 응답("200 OK", "text/plain; version=0.0.4; charset=utf-8", 본문_(), head);
}
