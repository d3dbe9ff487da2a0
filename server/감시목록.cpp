/*
 * Wraps one Linux epoll set. The constructor creates it with close-on-exec. Adding or changing a
 * descriptor stores its event mask and a 64-bit tag in the event's data word, and either call
 * throws when the kernel refuses. Removing ignores failure. Waiting turns an interruption by a
 * signal into zero events.
 */
#include "server/감시목록.h"

#include "platform/error.h"
#include "server/듣기소켓.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Names the epoll_ctl operation in the message; any op other than add or modify is reported as
// "remove".
void 바꾸기실패(int op, int fd) {
    const char* what = op == EPOLL_CTL_ADD ? "add" : op == EPOLL_CTL_MOD ? "modify" : "remove";
    throw DorvanError(QStringLiteral("epoll_ctl(%1, fd %2): %3")
                          .arg(QLatin1String(what))
                          .arg(fd)
                          .arg(systemError(errno)));
}

void 등록(int epfd, int op, int fd, uint32_t events, quint64 tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    if (::epoll_ctl(epfd, op, fd, &ev) != 0) {
        바꾸기실패(op, fd);
    }
}

} // namespace

감시목록::감시목록() : epfd_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epfd_ < 0) {
        throw DorvanError(QStringLiteral("epoll_create1: %1").arg(systemError(errno)));
    }
}

감시목록::~감시목록() {
    ::close(epfd_);
}

void 감시목록::추가(int fd, uint32_t events, quint64 tag) {
    등록(epfd_, EPOLL_CTL_ADD, fd, events, tag);
}

void 감시목록::바꾸기(int fd, uint32_t events, quint64 tag) {
    등록(epfd_, EPOLL_CTL_MOD, fd, events, tag);
}

void 감시목록::빼기(int fd) noexcept {
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
}

int 감시목록::기다리기(epoll_event* events, int max, int timeoutMs) {
    const int n = ::epoll_wait(epfd_, events, max, timeoutMs);
    if (n < 0) {
        // A signal interrupting the wait is not treated as a failure: returning 0 lets the
        // caller's loop handle it like a timeout and wait again.
        if (errno == EINTR) {
            return 0;
        }
        throw DorvanError(QStringLiteral("epoll_wait: %1").arg(systemError(errno)));
    }
    return n;
}
