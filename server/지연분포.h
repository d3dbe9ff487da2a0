#pragma once
// A latency histogram in Prometheus' form (cumulative buckets, sum, count), counted lock-free:
// any thread records while another renders. The buckets are kept apart and summed when
// rendered, so the total and the buckets always agree.

#include <QByteArray>
#include <array>
#include <atomic>
#include <chrono>

class 지연분포 {
public:
    // Upper bounds of the buckets, in seconds; the last, +Inf, is implied.
    static constexpr std::array<double, 13> kBucketBounds = {
        0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    void 기록(std::chrono::steady_clock::duration 걸린시간);
    // The _bucket, _sum and _count lines of 이름, each with 라벨 (`code="100001"` or empty)
    // before the bucket's own label.
    void 쓰기(QByteArray& out, const char* 이름, const QByteArray& 라벨 = {}) const;

private:
    std::array<std::atomic<quint64>, kBucketBounds.size() + 1> 셈_{};
    std::atomic<quint64> 마이크로초합_{0};
};
