#pragma once
// How the store is doing, as the server's store calls find it. Every call of a server's store
// connection reports here: how long it took, and whether it failed because the store is gone
// or slow (the connection broke, or the call ran past its deadline) or for another reason.
// A store that is gone is "down" until a call succeeds again; the log says so once each way,
// the health endpoint and the metrics read it, and the workers answer at once instead of
// queueing behind a store that does not answer. Safe from any thread.

#include "server/지연분포.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>

class 저장소상태 {
public:
    using Clock = std::chrono::steady_clock;
    // 기한: what one store call may take (0: no limit).
    explicit 저장소상태(std::chrono::milliseconds 기한) : 기한_(기한) {}

    std::chrono::milliseconds 기한() const { return 기한_; }

    void 성공(Clock::duration 걸린시간);
    // 끊김: the store is gone or slow, not just this statement wrong.
    void 실패(Clock::duration 걸린시간, bool 끊김, const QString& 이유);

    bool 살아있음() const { return 살아있음_.load(std::memory_order_acquire); }
    quint64 오류수() const { return 오류수_.load(std::memory_order_relaxed); }
    // The wall-clock time of the last call that succeeded, ms since the epoch; 0: none yet.
    qint64 마지막성공ms() const { return 마지막성공ms_.load(std::memory_order_relaxed); }
    // The metric lines of all of the above.
    void 지표쓰기(QByteArray& out) const;

private:
    const std::chrono::milliseconds 기한_;
    std::atomic<bool> 살아있음_{true};
    std::atomic<quint64> 오류수_{0};
    std::atomic<qint64> 마지막성공ms_{0};
    지연분포 호출시간_;
    // Orders the "down" and "back" lines, so each change is logged once and in order.
    std::mutex 전환잠금_;
    Clock::time_point 끊긴시각_;
};
