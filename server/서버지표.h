#pragma once
// What the server counts for its operator, in Prometheus' text format: requests by code and
// result, how logins and sign-ups ended, open connections, hash jobs waiting, how long a
// login or sign-up took from its frame's arrival to its reply, the store's state, and when the
// TLS certificate expires. Counting is lock-free; any thread may count while another renders.

#include "server/지연분포.h"
#include "server/회원처리.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>

class 저장소상태;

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
    void 가입끝(처리결과종류 종류, std::chrono::steady_clock::duration 걸린시간);
    void 연결수(qsizetype n) { 열린연결_.store(n, std::memory_order_relaxed); }
    // A connection told by its first byte: TLS or plain frames.
    void 연결종류(bool tls) {
        (tls ? TLS연결_ : 평문연결_).fetch_add(1, std::memory_order_relaxed);
    }
    void TLS악수실패() { TLS악수실패_.fetch_add(1, std::memory_order_relaxed); }
    // Asked at each scrape for the hash jobs waiting.
    void 대기작업함수(std::function<int()> f) { 대기작업_ = std::move(f); }
    // The cap on those, beyond which requests are answered "busy".
    void 대기작업한도(int n) { 대기작업한도_ = n; }
    // The store's state, rendered with the rest; set before the first scrape.
    void 저장소연결(const 저장소상태& 상태) { 저장소_ = &상태; }
    // Asked at each scrape for the expiry of the TLS certificate now offered (Unix seconds;
    // 0: none). Set before the first scrape.
    void 인증서만료함수(std::function<qint64()> f) { 인증서만료_ = std::move(f); }

    // The exposition text served at /metrics.
    QByteArray 텍스트() const;

private:
    static constexpr int kCodeCount = 5; // 100001, 110001, 120001, 999998, other
    static constexpr int kResultCount = int(결과::개수);
    static constexpr int kKindCount = 5;
    using 셈 = std::atomic<quint64>;

    std::array<셈, kCodeCount * kResultCount> 요청들_{};
    std::array<셈, kKindCount> 로그인들_{};
    std::array<셈, kKindCount> 가입들_{};
    지연분포 로그인시간_;
    지연분포 가입시간_;
    std::atomic<qsizetype> 열린연결_{0};
    셈 TLS연결_{0};
    셈 평문연결_{0};
    셈 TLS악수실패_{0};
    std::function<int()> 대기작업_;
    int 대기작업한도_ = 0;
    const 저장소상태* 저장소_ = nullptr;
    std::function<qint64()> 인증서만료_;
};
