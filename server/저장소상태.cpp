/*
 * Keeps one store's running health: each call's duration goes into a histogram, failures are
 * counted, and success time is stamped. The up flag flips only on a broken-or-slow failure, or on
 * the first success after one. Readers and the fast path use the atomic flag alone; the mutex is
 * taken only when a flip might happen. That way each down line and each back line is logged once,
 * and the outage length is measured from the time stored when the store went down.
 */
#include "server/저장소상태.h"

#include "server/서버로그.h"

#include <QDateTime>

void 저장소상태::성공(Clock::duration 걸린시간) {
    호출시간_.기록(걸린시간);
    마지막성공ms_.store(QDateTime::currentMSecsSinceEpoch(), std::memory_order_relaxed);
    // Already up, the common case: no lock is taken.
    if (살아있음_.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(전환잠금_);
    // The exchange under the lock matters. Another caller may have marked the store up between the
    // load and the lock, and only the one that still sees false logs the recovery.
    if (!살아있음_.exchange(true)) {
        // 끊긴시각_ was written under this same lock by the down transition, so this is the length of
        // the outage just ended.
        const double 초 = std::chrono::duration<double>(Clock::now() - 끊긴시각_).count();
        서버로그::쓰기(QStringLiteral("store reachable again after %1 s; serving logins and "
                                      "sign-ups")
                           .arg(초, 0, 'f', 1));
    }
}

void 저장소상태::실패(Clock::duration 걸린시간, bool 끊김, const QString& 이유) {
    호출시간_.기록(걸린시간);
    오류수_.fetch_add(1, std::memory_order_relaxed);
    // A failure that is not a disconnect only counts as an error and never marks the store down.
    if (!끊김 || !살아있음_.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(전환잠금_);
    if (살아있음_.exchange(false)) {
        끊긴시각_ = Clock::now();
        서버로그::쓰기(QStringLiteral("store unreachable or slow: %1; logins and sign-ups are "
                                      "answered with the server-error text until it is back")
                           .arg(이유));
    }
}

void 저장소상태::지표쓰기(QByteArray& out) const {
    out += "# HELP dorvan_store_up Whether the store answered its last call (1) or is gone or "
           "slow (0).\n# TYPE dorvan_store_up gauge\n";
    out += "dorvan_store_up " + QByteArray(살아있음() ? "1" : "0") + '\n';
    out += "# HELP dorvan_store_errors_total Store calls that failed, for any reason.\n"
           "# TYPE dorvan_store_errors_total counter\n";
    out += "dorvan_store_errors_total " + QByteArray::number(오류수()) + '\n';
    out += "# HELP dorvan_store_last_success_timestamp_seconds When a store call last "
           "succeeded (Unix time; 0: not yet).\n"
           "# TYPE dorvan_store_last_success_timestamp_seconds gauge\n";
    // Milliseconds to seconds with three decimals; before any success this prints 0.000.
    out += "dorvan_store_last_success_timestamp_seconds " +
           QByteArray::number(double(마지막성공ms()) / 1000.0, 'f', 3) + '\n';
    out += "# HELP dorvan_store_call_duration_seconds Time one store call took, failures "
           "included.\n# TYPE dorvan_store_call_duration_seconds histogram\n";
    호출시간_.쓰기(out, "dorvan_store_call_duration_seconds");
}
