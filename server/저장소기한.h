#pragma once
// The deadline of a store call. A call to a database that hangs (stopped, or its host gone
// without a word) waits in the client library with no limit of its own, and the database's
// statement timeout cannot help when the database itself does not run. So a call is watched
// by one process-wide thread that shuts the connection's socket down once the call's deadline
// passes: the call then fails at once as a broken connection, and its owner opens a new one.
// The watched socket stays open (not closed, not reused) until its watch ends, because only
// the calling thread closes its connection, and only after 끝.

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class 저장소기한 {
public:
    using Clock = std::chrono::steady_clock;
    // The watcher of this process; its thread starts with the first watch.
    static 저장소기한& 전체();
    ~저장소기한();

    // Watches socket fd until 끝(표) or 기한; returns the watch's ticket.
    quint64 시작(int fd, Clock::time_point 기한);
    // Ends a watch; true when its deadline had passed and the socket was shut down.
    bool 끝(quint64 표);

private:
    저장소기한() = default;
    void 감시하기();

    struct 항목 {
        int fd = -1;
        Clock::time_point 기한;
        bool 끊음 = false;
    };
    std::mutex 잠금_;
    std::condition_variable 신호_;
    std::map<quint64, 항목> 항목들_;
    quint64 다음표_ = 0;
    bool 멈춤_ = false;
    std::thread thread_;
};
