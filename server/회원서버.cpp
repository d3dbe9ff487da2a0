/*
 * Assembles the membership server and runs it. 시작 builds each part from the settings in dependency
 * order, connects the worker pool to the loop and the dispatch, and starts the I/O thread last.
 * That thread runs the event loop until it returns, then stops the pool, the release watcher and
 * the metrics listener, and reports the end to 기다리기 through a flag set under a mutex. If the
 * thread was started, the destructor requests a stop and joins it.
 */
#include "server/회원서버.h"

#include "platform/error.h"
#include "server/TLS문맥.h"
#include "server/듣기소켓.h"
#include "server/릴리스감시.h"
#include "server/서버로그.h"
#include "server/서버지표.h"
#include "server/요청분배.h"
#include "server/이벤트루프.h"
#include "server/작업자풀.h"
#include "server/저장소상태.h"
#include "server/주소별제한.h"
#include "server/지표서버.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Built in 시작, in this order; torn down in reverse.
struct 회원서버::내부 {
    서버설정 설정;
    서버지표 지표;
    std::unique_ptr<저장소상태> 저장소;
    std::unique_ptr<릴리스감시> 릴리스;
    std::unique_ptr<TLS문맥> tls;
    std::unique_ptr<주소별제한> 제한;
    std::unique_ptr<요청분배> 분배;
    std::unique_ptr<이벤트루프> 루프;
    // Declared after 분배 and 루프, so it is destroyed before the objects its callbacks refer to.
    std::unique_ptr<작업자풀> 풀;
    std::unique_ptr<지표서버> 지표듣기;
    std::thread io;

    // Set under 끝잠금 before the notify, so a waiter that has just checked it cannot miss the
    // signal. 끝남 reads it without the lock.
    std::atomic<bool> 다끝남{false};
    std::mutex 끝잠금;
    std::condition_variable 끝신호;

    explicit 내부(서버설정 s) : 설정(std::move(s)) {}

    // The I/O thread: the loop, then everything behind it, newest first.
    void io실행() {
        // Returns only once the loop has ended; only then are the parts behind it stopped.
        루프->실행();
        풀->멈추기();
        릴리스->멈추기();
        if (지표듣기) {
            지표듣기->멈추기();
        }
        서버로그::쓰기(QStringLiteral("stopped; store closed"));
        {
            std::lock_guard lock(끝잠금);
            다끝남 = true;
        }
        끝신호.notify_all();
    }
};

회원서버::회원서버(서버설정 설정) : d_(std::make_unique<내부>(std::move(설정))) {}

회원서버::~회원서버() {
    // Joinable only once 시작 has reached the point of starting the thread.
    if (d_->io.joinable()) {
        멈춤요청();
        d_->io.join();
    }
}

void 회원서버::시작() {
    서버설정& s = d_->설정;
    if (s.작업자수 <= 0) {
        // hardware_concurrency may report 0, so there is always at least one worker.
        s.작업자수 = int(std::max(1u, std::thread::hardware_concurrency()));
    }
    // 19 MiB is 19922944 bytes; a cost below that memory, or below 2 passes, refuses the start.
    if (s.처리.비용.메모리 < std::size_t(19) * 1024 * 1024 || s.처리.비용.반복 < 2) {
        throw DorvanError(QStringLiteral("password hashing below 19 MiB and 2 passes is refused"));
    }
    암호해시::준비();
    if (!s.인증서파일.isEmpty()) {
        d_->tls = std::make_unique<TLS문맥>(s.인증서파일, s.키파일);
    } else if (s.TLS필수) {
        throw DorvanError(QStringLiteral("TLS is required but no certificate is given"));
    }
    d_->저장소 = std::make_unique<저장소상태>(std::chrono::milliseconds(s.저장소기한ms));
    d_->지표.저장소연결(*d_->저장소);
    d_->릴리스 = std::make_unique<릴리스감시>(s, d_->저장소.get());
    {
        // Connecting has its deadline, so a store that hangs fails the start rather than
        // holding it; the schema is prepared without one.
        회원저장소 저장소(s.저장소주소, d_->저장소.get());
        저장소.스키마준비();
        // The release row read here is given to the watcher before the loop listens, so the first
        // version request already has it.
        d_->릴리스->반영(저장소.릴리스());
    }
    d_->제한 = std::make_unique<주소별제한>(주소별제한::설정에서(s));
    d_->분배 = std::make_unique<요청분배>(s, *d_->릴리스, d_->지표, *d_->제한);
    d_->루프 = std::make_unique<이벤트루프>(s, *d_->분배, d_->지표, *d_->제한);
    d_->루프->듣기시작();
    이벤트루프& loop = *d_->루프;
    요청분배& 분배 = *d_->분배;
    d_->풀 = std::make_unique<작업자풀>(
        s, *d_->저장소, 가짜해시만들기(s.처리.비용),
        [&분배](const QString& 코드, const QString& 본문) { return 분배.응답만들기(코드, 본문); },
        [&loop] { loop.깨우기(); });
    loop.작업자풀연결(*d_->풀);
    분배.작업자풀연결(*d_->풀);
    if (d_->tls) {
        loop.TLS연결(*d_->tls);
        d_->지표.인증서만료함수([tls = d_->tls.get()] { return tls->만료시각(); });
    }
    d_->지표.대기작업함수([pool = d_->풀.get()] { return pool->대기수(); });
    d_->지표.대기작업한도(s.대기작업최대);
    if (!s.지표주소.isEmpty()) {
        // The /metrics body comes from 지표, and /health follows the store's 살아있음.
        d_->지표듣기 = std::make_unique<지표서버>([this] { return d_->지표.텍스트(); },
                                                  [this] { return d_->저장소->살아있음(); });
        d_->지표듣기->시작(s.지표주소);
    }
    서버로그::쓰기(QStringLiteral("listening on %1 (port %2); store %3; %4 workers")
                       .arg(s.듣기주소)
                       .arg(loop.포트())
                       .arg(회원저장소::로그용주소(s.저장소주소))
                       .arg(s.작업자수));
    if (d_->tls) {
        서버로그::쓰기(QStringLiteral("TLS on the same port with %1%2")
                           .arg(s.인증서파일, s.TLS필수
                                                  ? QStringLiteral("; plain connections refused")
                                                  : QStringLiteral("; plain frames served too")));
    }
    if (d_->지표듣기) {
        // The bound port is logged, not the one given, so port 0 shows the port chosen. A host
        // containing ':' is IPv6 and is bracketed for the URL.
        const auto [host, port] = 듣기주소해석(s.지표주소, QStringLiteral("--metrics"));
        서버로그::쓰기(QStringLiteral("metrics at http://%1:%2/metrics")
                           .arg(host.contains(QLatin1Char(':'))
                                    ? QLatin1Char('[') + host + QLatin1Char(']')
                                    : host)
                           .arg(d_->지표듣기->포트()));
    }
    // The threads start only after every part is built and the listening lines are logged.
    d_->풀->시작(s.작업자수);
    d_->릴리스->시작();
    d_->io = std::thread([this] { d_->io실행(); });
}

quint16 회원서버::포트() const {
    // Returns 0 until 시작 has built the loop.
    return d_->루프 ? d_->루프->포트() : 0;
}

quint16 회원서버::지표포트() const {
    return d_->지표듣기 ? d_->지표듣기->포트() : 0;
}

void 회원서버::멈춤요청() noexcept {
    if (d_->루프) {
        d_->루프->멈춤요청();
    }
}

bool 회원서버::기다리기(int 대기ms) {
    std::unique_lock lock(d_->끝잠금);
    if (대기ms < 0) {
        d_->끝신호.wait(lock, [&] { return d_->다끝남.load(); });
        return true;
    }
    // wait_for returns the flag's value when the time runs out, so false means still running.
    return d_->끝신호.wait_for(lock, std::chrono::milliseconds(대기ms),
                               [&] { return d_->다끝남.load(); });
}

bool 회원서버::끝남() const {
    return d_->다끝남.load();
}

void 회원서버::인증서다시읽기() {
    if (d_->tls) {
        d_->tls->다시읽기();
    }
}
