#pragma once
// The descriptors the I/O thread waits on (an epoll set), each with a tag that comes back with
// its events. Every change reports failure: a descriptor silently left out of the set would
// never be served again.

#include <QtGlobal>
#include <cstdint>
#include <sys/epoll.h>

class 감시목록 {
public:
    // Throws DorvanError when the set cannot be made.
    감시목록();
    ~감시목록();
    감시목록(const 감시목록&) = delete;
    감시목록& operator=(const 감시목록&) = delete;

    // Throw DorvanError with the system's reason.
    void 추가(int fd, uint32_t events, quint64 tag);
    void 바꾸기(int fd, uint32_t events, quint64 tag);
    // Closing a descriptor takes it out as well; this is for one that stays open.
    void 빼기(int fd) noexcept;

    // Waits up to timeoutMs (-1: no limit). Returns how many events were filled in, 0 when
    // interrupted by a signal; throws DorvanError when waiting fails.
    int 기다리기(epoll_event* events, int max, int timeoutMs);

private:
    int epfd_ = -1;
};
