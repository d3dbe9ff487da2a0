/*
 * Watches store calls against their deadlines on one thread started lazily: 시작 files a socket and
 * deadline under a new ticket and wakes the thread, which shuts down each socket past its deadline
 * and sleeps until the nearest remaining one; 끝 drops the ticket and reports whether that
 * happened.
 */
#include "server/저장소기한.h"

#include <sys/socket.h>

저장소기한& 저장소기한::전체() {
    static 저장소기한 watcher;
    return watcher;
}

저장소기한::~저장소기한() {
    {
        std::lock_guard lock(잠금_);
        멈춤_ = true;
    }
    신호_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

quint64 저장소기한::시작(int fd, Clock::time_point 기한) {
    std::lock_guard lock(잠금_);
    // Started under the lock, so concurrent first watches create only one thread.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { 감시하기(); });
    }
    const quint64 표 = ++다음표_;
    항목들_.emplace(표, 항목{fd, 기한, false});
    // Wakes the thread so a deadline earlier than the one it sleeps toward is seen.
    신호_.notify_all();
    return 표;
}

bool 저장소기한::끝(quint64 표) {
    std::lock_guard lock(잠금_);
    const auto it = 항목들_.find(표);
    if (it == 항목들_.end()) {
        return false;
    }
    const bool 끊음 = it->second.끊음;
    항목들_.erase(it);
    return 끊음;
}

void 저장소기한::감시하기() {
    std::unique_lock lock(잠금_);
    while (!멈춤_) {
        auto 다음 = Clock::time_point::max();
        const auto now = Clock::now();
        for (auto& [표, 항목] : 항목들_) {
            // A socket already shut down is skipped, so each is shut down at most once while its
            // entry waits for 끝.
            if (항목.끊음) {
                continue;
            }
            if (항목.기한 <= now) {
                // Both ways: the call's wait for an answer ends with an error at once.
                ::shutdown(항목.fd, SHUT_RDWR);
                항목.끊음 = true;
            } else {
                다음 = std::min(다음, 항목.기한);
            }
        }
        if (다음 == Clock::time_point::max()) {
            // Nothing pending: sleeps until 시작 or the destructor notifies.
            신호_.wait(lock);
        } else {
            신호_.wait_until(lock, 다음);
        }
    }
}
