/*
 * Sorts each duration into the first bucket whose bound it does not exceed, keeping the total in
 * microseconds. When rendering, it turns the per-bucket counts into cumulative Prometheus lines.
 */
#include "server/지연분포.h"

void 지연분포::기록(std::chrono::steady_clock::duration 걸린시간) {
    const double 초 = std::chrono::duration<double>(걸린시간).count();
    std::size_t i = 0;
    // Bounds are inclusive: 0.005 s lands at index 2. Anything over 10 s leaves i at 13, the +Inf
    // slot.
    while (i < kBucketBounds.size() && 초 > kBucketBounds[i]) {
        ++i;
    }
    셈_[i].fetch_add(1, std::memory_order_relaxed);
    마이크로초합_.fetch_add(
        quint64(std::chrono::duration_cast<std::chrono::microseconds>(걸린시간).count()),
        std::memory_order_relaxed);
}

void 지연분포::쓰기(QByteArray& out, const char* 이름, const QByteArray& 라벨) const {
    // 앞 puts the label before le inside the bucket braces; 묶음 gives the label its own braces for
    // _sum and _count.
    const QByteArray 앞 = 라벨.isEmpty() ? QByteArray() : 라벨 + ',';
    const QByteArray 묶음 = 라벨.isEmpty() ? QByteArray() : '{' + 라벨 + '}';
    quint64 누적 = 0;
    for (std::size_t i = 0; i < kBucketBounds.size(); ++i) {
        누적 += 셈_[i].load(std::memory_order_relaxed);
        out += 이름 + QByteArray("_bucket{") + 앞 + "le=\"" + QByteArray::number(kBucketBounds[i]) +
               "\"} " + QByteArray::number(누적) + '\n';
    }
    // The total is built from the same loads as the buckets, so +Inf and _count agree even while
    // recording goes on.
    const quint64 count = 누적 + 셈_[kBucketBounds.size()].load(std::memory_order_relaxed);
    out += 이름 + QByteArray("_bucket{") + 앞 + "le=\"+Inf\"} " + QByteArray::number(count) + '\n';
    // The sum is kept as integer microseconds so it fits an atomic integer, and is printed as
    // seconds with six decimals.
    out += 이름 + QByteArray("_sum") + 묶음 + ' ' +
           QByteArray::number(double(마이크로초합_.load(std::memory_order_relaxed)) / 1e6, 'f', 6) +
           '\n';
    out += 이름 + QByteArray("_count") + 묶음 + ' ' + QByteArray::number(count) + '\n';
}
