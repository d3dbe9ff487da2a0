/*
 * Runs the epoll loop that owns every connection. The listening socket, an eventfd that other
 * threads write to, and each peer's socket are registered under tags: 0, 1, and otherwise the
 * connection id. Each event is dispatched to accepting, collecting finished jobs, or the
 * connection's own handling. Each accepted connection holds a place in 주소별제한, per address or per
 * balancer while its header is awaited, and 연결닫기 gives that place back. A stop request turns the
 * loop into draining: the listener closes and each connection goes through 내보내기. The loop ends
 * when no connection is left or the deadline passes, and 실행 then closes whatever remains.
 */
#include "server/이벤트루프.h"

#include "platform/error.h"
#include "server/TLS문맥.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"
#include "server/요청분배.h"
#include "server/작업자풀.h"
#include "server/전송.h"
#include "server/주소별제한.h"

#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint64 kListenTag = 0;
constexpr quint64 kWakeTag = 1;
constexpr int kAcceptsPerEvent = 256;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kCheckEvery = std::chrono::seconds(1);

// Clamped at zero, so a deadline already past makes the wait return at once rather than receiving
// a negative timeout.
int 남은ms(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return int(std::max<qint64>(0, left.count()));
}

} // namespace

이벤트루프::이벤트루프(const 서버설정& 설정, 요청분배& 분배, 서버지표& 지표, 주소별제한& 제한)
    : 설정_(설정), 분배_(분배), 지표_(지표), 제한_(제한) {
    // Nonblocking, so the drain read in 루프 never stalls. Writes add to the counter and one read
    // resets it.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw DorvanError(QStringLiteral("eventfd: %1").arg(systemError(errno)));
    }
    try {
        // A throwing constructor runs no destructor, so the eventfd is closed here on failure.
        감시_.추가(wakeFd_, EPOLLIN, kWakeTag);
    } catch (...) {
        ::close(wakeFd_);
        throw;
    }
}

이벤트루프::~이벤트루프() {
    for (auto& [id, c] : 연결들_) {
        c->전송로.reset(); // before its socket closes, as in 연결닫기
        ::close(c->fd());
    }
    for (const int fd : {listenFd_, wakeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void 이벤트루프::듣기시작() {
    const 듣기소켓 s = 듣기소켓열기(설정_.듣기주소);
    try {
        // listenFd_ is set only after the watch succeeds, so a failure leaves it untouched and the
        // new socket closed.
        감시_.추가(s.fd, EPOLLIN, kListenTag);
    } catch (...) {
        ::close(s.fd);
        throw;
    }
    listenFd_ = s.fd;
    포트_ = s.포트;
}

void 이벤트루프::깨우기() noexcept {
    const uint64_t one = 1;
    // The result is ignored: any nonzero counter already makes the eventfd readable.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void 이벤트루프::멈춤요청() noexcept {
    // The flag is set before the wake-up, so the loop sees it in the check that follows the event
    // batch.
    멈춤_.store(true);
    깨우기();
}

void 이벤트루프::실행() {
    지켜서(QStringLiteral("I/O loop"), [this] { 루프(); });
    // The ids are copied first because 연결닫기 erases entries from 연결들_.
    std::vector<quint64> ids;
    for (const auto& [id, c] : 연결들_) {
        ids.push_back(id);
    }
    for (const quint64 id : ids) {
        연결닫기(id, QStringLiteral("server stopping"));
    }
}

void 이벤트루프::루프() {
    epoll_event events[256];
    for (;;) {
        // The wait ends at the earliest of the next periodic check, the end of an accept pause,
        // and the drain deadline while draining.
        int timeout = 남은ms(다음점검_);
        if (수락멈춤_ && !정리중_) {
            timeout = std::min(timeout, 남은ms(수락재개_));
        }
        if (정리중_) {
            timeout = std::min(timeout, 남은ms(정리기한_));
        }
        int n = 0;
        try {
            n = 감시_.기다리기(events, 256, timeout);
        } catch (const std::exception& e) {
            서버로그::쓰기(errorText(e));
            // A failing wait ends the loop after logging, and 실행 then closes the connections.
            return;
        }
        for (int i = 0; i < n; ++i) {
            const quint64 tag = events[i].data.u64;
            if (tag == kListenTag) {
                // While draining, the listener is already closed, so a listen event still queued
                // in this batch is skipped.
                if (!정리중_) {
                    try {
                        수락하기();
                    } catch (const std::exception& e) {
                        서버로그::쓰기(QStringLiteral("accept failed: %1").arg(errorText(e)));
                    }
                }
                continue;
            }
            if (tag == kWakeTag) {
                uint64_t count = 0;
                // Reading resets the counter so the eventfd stops reporting readable; however many
                // writes came in, one 완료처리 pass follows.
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
                완료처리();
                continue;
            }
            auto it = 연결들_.find(tag);
            // A connection closed earlier in this same batch may still have events queued; its id
            // is no longer found.
            if (it == 연결들_.end()) {
                continue;
            }
            연결& c = *it->second;
            const uint32_t ev = events[i].events;
            연결지키기(tag, [&] { 연결이벤트(c, ev); });
        }
        // Draining starts once, on the first pass after the stop flag is seen.
        if (멈춤_.load() && !정리중_) {
            정리시작();
        }
        if (정리중_ && 정리끝()) {
            return;
        }
        if (Clock::now() >= 다음점검_) {
            점검();
            // The next check is timed from the end of this one.
            다음점검_ = Clock::now() + kCheckEvery;
        }
        if (수락멈춤_ && !정리중_ && Clock::now() >= 수락재개_) {
            수락다시();
        }
    }
}

// ---- the listener ----

void 이벤트루프::수락하기() {
    // At most kAcceptsPerEvent accepts per listener event, so a flood of connections cannot starve
    // the other sockets in the batch.
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        const 수락한연결 got = 하나수락(listenFd_);
        if (got.fd < 0) {
            const int err = got.오류;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return;
            }
            // These fail only the one pending connection, so the next accept is tried.
            if (err == EINTR || err == ECONNABORTED || err == EPROTO) {
                continue;
            }
            // Out of descriptors or memory, the next accept would fail the same way, so the
            // listener is paused instead.
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                수락멈추기(err);
                return;
            }
            서버로그::쓰기(QStringLiteral("accept failed: %1").arg(systemError(err)));
            return;
        }
        if (!하나들이기(got)) {
            ::close(got.fd);
        }
    }
}

// Takes in one accepted connection; false when it is not to be served (the caller closes it).
bool 이벤트루프::하나들이기(const 수락한연결& got) {
    // A balancer's connection counts for its client, once the header has named it; until then
    // it counts among the balancer's connections waiting for a header.
    const bool 프록시 = 범위안(설정_.신뢰프록시, got.주소);
    // A balancer's connection takes a place among that balancer's header-waiting connections and
    // skips the per-address limits for now.
    if (프록시) {
        int 기다리는수 = 0;
        if (!제한_.헤더대기잡기(got.주소, 기다리는수)) {
            if (서버로그::쓸까(got.주소, "too many waiting for a header")) {
                서버로그::쓰기(QStringLiteral("refused %1: %2 connections waiting for their PROXY "
                                              "header from that balancer")
                                   .arg(got.주소)
                                   .arg(기다리는수));
            }
            return false;
        }
    } else if (!새연결검사(got.주소) || !주소자리잡기(got.주소)) {
        return false;
    }
    연결옵션주기(got.fd, 설정_.keepalive초);
    auto c = std::make_unique<연결>(got.fd, 다음연결_++, got.주소);
    c->마지막요청 = Clock::now();
    c->등록된이벤트 = EPOLLIN | EPOLLRDHUP;
    // 주소셈 stays false until the header names a client, so closing skips 주소자리놓기 until then.
    c->주소셈 = !프록시;
    // Treated as a probe until it sends more, so its closing is logged only at the probe's level.
    c->탐침 = 프록시;
    if (프록시) {
        c->머리단계 = 연결::머리::프록시헤더;
    } else if (!설정_.신뢰프록시.empty()) {
        c->머리단계 = 연결::머리::헤더금지;
    }
    try {
        감시_.추가(c->fd(), c->등록된이벤트, c->id());
    } catch (const std::exception& e) {
        서버로그::쓰기(QStringLiteral("cannot watch %1: %2").arg(c->접속주소(), errorText(e)));
        // The place taken above is handed back, matching the kind of place that was taken.
        if (프록시) {
            제한_.헤더대기놓기(c->접속주소());
        } else {
            주소자리놓기(c->접속주소());
        }
        return false;
    }
    if (!프록시 && 서버로그::쓸까(c->접속주소(), "connected")) {
        서버로그::쓰기(
            QStringLiteral("connected %1; %2 open").arg(c->접속주소()).arg(연결들_.size() + 1));
    }
    연결들_.emplace(c->id(), std::move(c));
    지표_.연결수(qsizetype(연결들_.size()));
    return true;
}

bool 이벤트루프::새연결검사(const QString& 접속주소) {
    if (제한_.새연결허용(접속주소, Clock::now())) {
        return true;
    }
    if (서버로그::쓸까(접속주소, "too many new connections")) {
        서버로그::쓰기(
            QStringLiteral("refused %1: more than %2 new connections a second from that address")
                .arg(접속주소)
                .arg(설정_.주소당초당연결));
    }
    return false;
}

bool 이벤트루프::주소자리잡기(const QString& 접속주소) {
    int 열린수 = 0;
    if (제한_.연결잡기(접속주소, 열린수)) {
        return true;
    }
    if (서버로그::쓸까(접속주소, "too many connections")) {
        서버로그::쓰기(QStringLiteral("refused %1: %2 connections open from that address")
                           .arg(접속주소)
                           .arg(열린수));
    }
    return false;
}

void 이벤트루프::주소자리놓기(const QString& 접속주소) {
    제한_.연결놓기(접속주소);
}

// Out of descriptors or memory: stop taking connections for a moment instead of spinning on
// the pending one; a close resumes at once.
void 이벤트루프::수락멈추기(int err) {
    서버로그::쓰기(
        QStringLiteral("accept paused: %1; %2 open").arg(systemError(err)).arg(연결들_.size()));
    수락멈춤_ = true;
    수락재개_ = Clock::now() + kAcceptPause;
    // Registering the listener with no events silences it without closing it.
    감시_.바꾸기(listenFd_, 0, kListenTag);
}

void 이벤트루프::수락다시() {
    수락멈춤_ = false;
    감시_.바꾸기(listenFd_, EPOLLIN, kListenTag);
}

// ---- closing ----

void 이벤트루프::연결닫기(quint64 id, const QString& 이유, bool 기록) {
    auto it = 연결들_.find(id);
    if (it == 연결들_.end()) {
        return;
    }
    연결& c = *it->second;
    // Unstarted jobs are withdrawn first, while the connection and its id are still valid.
    분배_.남은일버리기(c);
    // The transport's goodbye (TLS's close_notify) goes out while the socket is still ours:
    // once closed, its number may at once be another thread's socket or store file.
    c.전송로.reset();
    ::close(c.fd());
    if (기록 && 서버로그::쓸까(c.접속주소(), "disconnected")) {
        서버로그::쓰기(QStringLiteral("disconnected %1 (%2); %3 open")
                           .arg(c.접속주소(), 이유)
                           .arg(연결들_.size() - 1));
    }
    // The two releases are independent: a connection still awaiting its header gives back that
    // place, and one counted per address gives back its address place.
    if (c.머리단계 == 연결::머리::프록시헤더) {
        제한_.헤더대기놓기(c.접속주소());
    }
    if (c.주소셈) {
        주소자리놓기(c.접속주소());
    }
    연결들_.erase(it);
    지표_.연결수(qsizetype(연결들_.size()));
    // A close frees a descriptor, so a paused accept resumes at once instead of waiting out
    // kAcceptPause.
    if (수락멈춤_ && !정리중_) {
        수락다시();
    }
}

// A balancer checks a server by connecting and closing, with no header or with one that names
// no client, every few seconds: a line for each would bury the log.
void 이벤트루프::상대닫음(연결& c, const QString& 이유) {
    // Probe closes are not logged.
    연결닫기(c.id(), 이유, !c.탐침);
}

// ---- stopping ----

void 이벤트루프::정리시작() {
    정리중_ = true;
    정리기한_ = Clock::now() + std::chrono::milliseconds(설정_.종료대기ms);
    // Removed from epoll before its descriptor is closed.
    감시_.빼기(listenFd_);
    ::close(listenFd_);
    listenFd_ = -1;
    qsizetype inFlight = 0;
    for (const auto& [id, c] : 연결들_) {
        inFlight += qsizetype(c->기다리는응답());
    }
    서버로그::쓰기(
        QStringLiteral("stopping: no longer accepting; %1 connections, %2 requests in flight")
            .arg(연결들_.size())
            .arg(inFlight));
    std::vector<quint64> ids;
    for (const auto& [id, c] : 연결들_) {
        ids.push_back(id);
    }
    // Each id is looked up again, because a connection can be gone by its turn.
    for (const quint64 id : ids) {
        auto it = 연결들_.find(id);
        if (it != 연결들_.end()) {
            연결& c = *it->second;
            연결지키기(id, [&] { 내보내기(c); });
        }
    }
}

bool 이벤트루프::정리끝() {
    if (연결들_.empty()) {
        return true;
    }
    // Past the deadline the loop ends with connections still open, and 실행 closes them afterwards.
    if (Clock::now() >= 정리기한_) {
        서버로그::쓰기(
            QStringLiteral("stopping: %1 connections still owed replies after %2 ms; closing them")
                .arg(연결들_.size())
                .arg(설정_.종료대기ms));
        return true;
    }
    return false;
}

void 이벤트루프::점검() {
    const auto now = Clock::now();
    // Rate-limit memory keeps ageing while draining, but the time-outs below are skipped then.
    제한_.잊기(now);
    if (정리중_) {
        return;
    }
    const auto 유휴한도 = std::chrono::seconds(설정_.유휴초);
    const auto 헤더한도 = std::chrono::seconds(설정_.헤더기한초);
    // Collected first, because 연결닫기 erases from 연결들_ and would break this iteration.
    std::vector<std::pair<quint64, QString>> 닫을것;
    for (const auto& [id, c] : 연결들_) {
        // A balancer sends its header with the connection: one that has not is no balancer's
        // doing, and may not hold its place until the idle time-out.
        if (c->머리단계 == 연결::머리::프록시헤더 && now - c->마지막요청 >= 헤더한도) {
            닫을것.emplace_back(
                id, QStringLiteral("no PROXY header within %1 s").arg(설정_.헤더기한초));
        } else if (설정_.유휴초 > 0 && c->유휴(now, 유휴한도)) {
            닫을것.emplace_back(id, QStringLiteral("idle for %1 s").arg(설정_.유휴초));
        }
    }
    for (const auto& [id, 이유] : 닫을것) {
        연결닫기(id, 이유);
    }
}

void 이벤트루프::완료처리() {
    for (const 완료& 끝난일 : 풀_->완료꺼내기()) {
        // Metrics and the sign-up refund are recorded before the peer is looked up, so a job whose
        // peer left still counts.
        분배_.완료기록(끝난일);
        auto it = 연결들_.find(끝난일.연결);
        if (it == 연결들_.end()) {
            continue; // the peer left before its answer was ready
        }
        연결& c = *it->second;
        연결지키기(끝난일.연결, [&] {
            // A reason means the job produced no reply: the peer is closed and 보내고계속 is skipped.
            if (const auto 이유 = 분배_.완료넣기(c, 끝난일)) {
                연결닫기(끝난일.연결, *이유);
                return;
            }
            보내고계속(c);
        });
    }
}
