#pragma once
// What the server counts for its operator, in Prometheus' text format: requests by code and
// result, how logins and sign-ups ended, open connections, hash jobs waiting, and how long a
// login took from its frame's arrival to its reply. Counting is lock-free; any thread may count
// while another renders.

#include "server/회원처리.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>

class 서버지표 {
public:
    enum class 결과 {
        성공,
        거절,
        블럭,
        잠김,
        혼잡,
        제한,
        읽을수없음,
        오류,
        모르는요청,
        코드없음,
        개수
    };
    static 결과 결과로(처리결과종류 종류);

    // One request answered (or, for 코드없음, dropped). Codes other than the four the server
    // knows are counted together, so a peer cannot grow the label set.
    void 요청(const QString& 코드, 결과 r);
    void 로그인끝(처리결과종류 종류, std::chrono::steady_clock::duration 걸린시간);
    void 가입끝(처리결과종류 종류);
    void 연결수(qsizetype n) { 열린연결_.store(n, std::memory_order_relaxed); }
    // A connection told by its first byte: TLS or plain frames.
    void 연결종류(bool tls) {
        (tls ? TLS연결_ : 평문연결_).fetch_add(1, std::memory_order_relaxed);
    }
    void TLS악수실패() { TLS악수실패_.fetch_add(1, std::memory_order_relaxed); }
    // Asked at each scrape for the hash jobs waiting.
    void 대기작업함수(std::function<int()> f) { 대기작업_ = std::move(f); }

    // The exposition text served at /metrics.
    QByteArray 텍스트() const;

    // Upper bounds of the login latency buckets, in seconds.
    static constexpr std::array<double, 11> k구간 = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                     0.5,   1,    2.5,   5,    10};

private:
    static constexpr int k코드수 = 5; // 100001, 110001, 120001, 999998, other
    static constexpr int k결과수 = int(결과::개수);
    static constexpr int k종류수 = 5;
    using 셈 = std::atomic<quint64>;

    std::array<셈, k코드수 * k결과수> 요청들_{};
    std::array<셈, k종류수> 로그인들_{};
    std::array<셈, k종류수> 가입들_{};
    // Per bucket, the last one for beyond 10 s; not cumulative: summed when rendered, so the
    // total and the buckets always agree.
    std::array<셈, k구간.size() + 1> 구간셈_{};
    셈 로그인마이크로초합_{0};
    std::atomic<qsizetype> 열린연결_{0};
    셈 TLS연결_{0};
    셈 평문연결_{0};
    셈 TLS악수실패_{0};
    std::function<int()> 대기작업_;
};
