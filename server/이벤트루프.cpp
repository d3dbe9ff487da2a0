#include "server/이벤트루프.h"

#include "platform/error.h"
#include "server/TLS문맥.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"
#include "server/요청분배.h"
#include "server/작업자풀.h"
#include "server/주소별제한.h"

#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint64 kListenTag = 0;
constexpr quint64 kWakeTag = 1;
constexpr int kReadChunk = 64 * 1024;
// Reads per readiness event, so one busy peer cannot starve the others.
constexpr int kReadsPerEvent = 4;
constexpr int kAcceptsPerEvent = 256;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kCheckEvery = std::chrono::seconds(1);

int 남은ms(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return int(std::max<qint64>(0, left.count()));
}

} // namespace

이벤트루프::이벤트루프(const 서버설정& 설정, 요청분배& 분배, 서버지표& 지표, 주소별제한& 제한)
    : 설정_(설정), 분배_(분배), 지표_(지표), 제한_(제한) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw DorvanError(QStringLiteral("eventfd: %1").arg(systemError(errno)));
    }
    try {
        감시_.추가(wakeFd_, EPOLLIN, kWakeTag);
    } catch (...) {
        ::close(wakeFd_);
        throw;
    }
}

이벤트루프::~이벤트루프() {
    for (auto& [id, c] : 연결들_) {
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
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void 이벤트루프::멈춤요청() noexcept {
    멈춤_.store(true);
    깨우기();
}

void 이벤트루프::실행() {
    지켜서(QStringLiteral("I/O loop"), [this] { 루프(); });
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
        int timeout = 남은ms(다음점검_);
        if (받기멈춤_ && !정리중_) {
            timeout = std::min(timeout, 남은ms(받기재개_));
        }
        if (정리중_) {
            timeout = std::min(timeout, 남은ms(정리기한_));
        }
        int n = 0;
        try {
            n = 감시_.기다리기(events, 256, timeout);
        } catch (const std::exception& e) {
            서버로그::쓰기(errorText(e));
            return;
        }
        for (int i = 0; i < n; ++i) {
            const quint64 tag = events[i].data.u64;
            if (tag == kListenTag) {
                if (!정리중_) {
                    try {
                        받기();
                    } catch (const std::exception& e) {
                        서버로그::쓰기(QStringLiteral("accept failed: %1").arg(errorText(e)));
                    }
                }
                continue;
            }
            if (tag == kWakeTag) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
                완료처리();
                continue;
            }
            auto it = 연결들_.find(tag);
            if (it == 연결들_.end()) {
                continue;
            }
            연결& c = *it->second;
            const uint32_t ev = events[i].events;
            연결지키기(tag, [&] { 연결이벤트(c, ev); });
        }
        if (멈춤_.load() && !정리중_) {
            정리시작();
        }
        if (정리중_ && 정리끝()) {
            return;
        }
        if (Clock::now() >= 다음점검_) {
            점검();
            다음점검_ = Clock::now() + kCheckEvery;
        }
        if (받기멈춤_ && !정리중_ && Clock::now() >= 받기재개_) {
            받기다시();
        }
    }
}

// ---- the listener ----

void 이벤트루프::받기() {
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        const 받은연결 got = 하나받기(listenFd_, 설정_.keepalive초);
        if (got.fd < 0) {
            const int err = got.오류;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return;
            }
            if (err == EINTR || err == ECONNABORTED || err == EPROTO) {
                continue;
            }
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                받기멈추기(err);
                return;
            }
            서버로그::쓰기(QStringLiteral("accept failed: %1").arg(systemError(err)));
            return;
        }
        // A balancer's connection counts for its client, once the header has named it.
        const bool 프록시 = 범위안(설정_.신뢰프록시, got.주소);
        if (!프록시 && !주소자리잡기(got.주소)) {
            ::close(got.fd);
            continue;
        }
        auto c = std::make_unique<연결>(got.fd, 다음연결_++, got.주소);
        c->마지막요청 = Clock::now();
        c->등록된이벤트 = EPOLLIN | EPOLLRDHUP;
        c->주소셈 = !프록시;
        if (프록시) {
            c->머리단계 = 연결::머리::프록시헤더;
        } else if (!설정_.신뢰프록시.empty()) {
            c->머리단계 = 연결::머리::헤더금지;
        }
        try {
            감시_.추가(c->fd(), c->등록된이벤트, c->id());
        } catch (const std::exception& e) {
            서버로그::쓰기(QStringLiteral("cannot watch %1: %2").arg(c->접속주소(), errorText(e)));
            ::close(got.fd);
            if (c->주소셈) {
                주소자리놓기(c->접속주소());
            }
            continue;
        }
        if (!프록시 && 서버로그::쓸까(c->접속주소(), "connected")) {
            서버로그::쓰기(
                QStringLiteral("connected %1; %2 open").arg(c->접속주소()).arg(연결들_.size() + 1));
        }
        연결들_.emplace(c->id(), std::move(c));
        지표_.연결수(qsizetype(연결들_.size()));
    }
}

// One more connection from that address, unless it has its fill (then logged).
bool 이벤트루프::주소자리잡기(const QString& 접속주소) {
    int 열린수 = 0;
    if (제한_.연결잡기(주소키(접속주소), 열린수)) {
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
    제한_.연결놓기(주소키(접속주소));
}

// Out of descriptors or memory: stop taking connections for a moment instead of spinning on
// the pending one; a close resumes at once.
void 이벤트루프::받기멈추기(int err) {
    서버로그::쓰기(
        QStringLiteral("accept paused: %1; %2 open").arg(systemError(err)).arg(연결들_.size()));
    받기멈춤_ = true;
    받기재개_ = Clock::now() + kAcceptPause;
    감시_.바꾸기(listenFd_, 0, kListenTag);
}

void 이벤트루프::받기다시() {
    받기멈춤_ = false;
    감시_.바꾸기(listenFd_, EPOLLIN, kListenTag);
}

// ---- a connection ----

void 이벤트루프::연결이벤트(연결& c, uint32_t ev) {
    if (ev & (EPOLLERR | EPOLLHUP)) {
        // HUP: both directions are gone, so nothing owed can be delivered.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        연결닫기(c.id(), err != 0 ? QStringLiteral("socket error: %1").arg(systemError(err))
                                  : QStringLiteral("hung up"));
        return;
    }
    if ((ev & EPOLLOUT) && c.tls쓰기대기) {
        // The TLS read or handshake that waited for room goes on.
        c.tls쓰기대기 = false;
        ev |= EPOLLIN;
    }
    if ((ev & EPOLLOUT) && !보내고계속(c)) {
        return;
    }
    if ((ev & (EPOLLIN | EPOLLRDHUP)) && !정리중_ && !c.입력끝 && !c.읽기중지) {
        읽기(c);
    }
}

void 이벤트루프::이벤트맞추기(연결& c) {
    // Level-triggered: a peer's close would be reported again and again while we are not
    // reading, so the close is watched only while reading.
    uint32_t want = 0;
    if (!c.읽기중지 && !c.입력끝 && !정리중_ && !c.tls쓰기대기) {
        want |= EPOLLIN | EPOLLRDHUP;
    }
    if (c.남은출력() > 0 || c.tls쓰기대기) {
        want |= EPOLLOUT;
    }
    if (want != c.등록된이벤트) {
        감시_.바꾸기(c.fd(), want, c.id());
        c.등록된이벤트 = want;
    }
}

void 이벤트루프::연결닫기(quint64 id, const QString& 이유) {
    auto it = 연결들_.find(id);
    if (it == 연결들_.end()) {
        return;
    }
    분배_.남은일버리기(*it->second);
    ::close(it->second->fd());
    if (서버로그::쓸까(it->second->접속주소(), "disconnected")) {
        서버로그::쓰기(QStringLiteral("disconnected %1 (%2); %3 open")
                           .arg(it->second->접속주소(), 이유)
                           .arg(연결들_.size() - 1));
    }
    if (it->second->주소셈) {
        주소자리놓기(it->second->접속주소());
    }
    연결들_.erase(it);
    지표_.연결수(qsizetype(연결들_.size()));
    if (받기멈춤_ && !정리중_) {
        받기다시();
    }
}

void 이벤트루프::읽기(연결& c) {
    if (c.머리단계 == 연결::머리::프록시헤더 && !프록시헤더받기(c)) {
        return;
    }
    if (c.방식 == 연결::전송::첫바이트 && !첫바이트보기(c)) {
        return;
    }
    if (c.tls && !c.tls->악수끝() && !악수진행(c)) {
        return;
    }
    char buf[kReadChunk];
    for (int i = 0; i < kReadsPerEvent && !c.읽기중지 && !c.입력끝; ++i) {
        const ssize_t n = 수신(c, buf, int(sizeof buf));
        if (n > 0) {
            QByteArrayView got(buf, n);
            QByteArray 나머지;
            if (c.머리단계 != 연결::머리::없음 && !머리처리(c, got, 나머지)) {
                return;
            }
            c.받은바이트(got);
            if (!프레임처리(c)) {
                return;
            }
            // A short read emptied the socket; a TLS record is always short of the buffer,
            // and what OpenSSL holds beyond it the socket no longer shows.
            if (n < ssize_t(sizeof buf) && !(c.tls && c.tls->남은평문())) {
                return;
            }
            continue;
        }
        if (n == 0) {
            if (const qsizetype left = c.입력끝내기(); left > 0) {
                if (서버로그::쓸까(c.접속주소(), "unfinished frame")) {
                    서버로그::쓰기(QStringLiteral("%1 closed with %2 bytes of an unfinished frame")
                                       .arg(c.접속주소())
                                       .arg(left));
                }
            }
            // Replies still owed are written first, in case the peer only half-closed; work
            // not started for it is not worth a hash.
            분배_.남은일버리기(c);
            내보내기(c);
            return;
        }
        if (n == -1) {
            이벤트맞추기(c);
        }
        return;
    }
}

// The first byte, peeked: the stage where a balancer's header would be read comes before it.
// Returns true when the connection goes on to be read.
bool 이벤트루프::첫바이트보기(연결& c) {
    unsigned char first = 0;
    const ssize_t n = ::recv(c.fd(), &first, 1, MSG_PEEK);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            연결닫기(c.id(), QStringLiteral("read failed: %1").arg(systemError(errno)));
        }
        return false;
    }
    if (n == 0) {
        c.입력끝내기();
        내보내기(c);
        return false;
    }
    if (first == 0x16 && tls_ != nullptr) {
        c.tls = std::make_unique<TLS세션>(tls_->새세션(c.fd()));
        c.방식 = 연결::전송::암호;
        지표_.연결종류(true);
        return true;
    }
    if (설정_.TLS필수) {
        연결닫기(c.id(), QStringLiteral("plain connection refused: TLS is required"));
        return false;
    }
    c.방식 = 연결::전송::평문;
    지표_.연결종류(false);
    return true;
}

// Returns true once the handshake is done and the connection can be read.
bool 이벤트루프::악수진행(연결& c) {
    switch (c.tls->악수()) {
    case TLS세션::결과::완료:
        c.tls쓰기대기 = false;
        이벤트맞추기(c);
        return true;
    case TLS세션::결과::읽기대기:
        c.tls쓰기대기 = false;
        이벤트맞추기(c);
        return false;
    case TLS세션::결과::쓰기대기:
        c.tls쓰기대기 = true;
        이벤트맞추기(c);
        return false;
    case TLS세션::결과::닫힘:
    case TLS세션::결과::오류:
        break;
    }
    지표_.TLS악수실패();
    연결닫기(c.id(), QStringLiteral("TLS handshake failed: %1").arg(c.tls->오류()));
    return false;
}

ssize_t 이벤트루프::수신(연결& c, char* buf, int size) {
    if (!c.tls) {
        for (;;) {
            const ssize_t n = ::recv(c.fd(), buf, std::size_t(size), 0);
            if (n >= 0) {
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return -1;
            }
            연결닫기(c.id(), QStringLiteral("read failed: %1").arg(systemError(errno)));
            return -2;
        }
    }
    int n = 0;
    switch (c.tls->읽기(buf, size, n)) {
    case TLS세션::결과::완료:
        return n;
    case TLS세션::결과::닫힘:
        return 0;
    case TLS세션::결과::읽기대기:
        return -1;
    case TLS세션::결과::쓰기대기:
        c.tls쓰기대기 = true;
        return -1;
    case TLS세션::결과::오류:
        break;
    }
    연결닫기(c.id(), QStringLiteral("TLS read failed: %1").arg(c.tls->오류()));
    return -2;
}

ssize_t 이벤트루프::송신(연결& c, QByteArrayView bytes) {
    if (!c.tls) {
        for (;;) {
            const ssize_t n = ::send(c.fd(), bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            if (n > 0) {
                return n;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return -1;
            }
            연결닫기(c.id(), QStringLiteral("write failed: %1").arg(systemError(errno)));
            return -2;
        }
    }
    int n = 0;
    const int size = int(std::min<qsizetype>(bytes.size(), 1 << 30));
    switch (c.tls->쓰기(bytes.data(), size, n)) {
    case TLS세션::결과::완료:
        return n;
    case TLS세션::결과::읽기대기:
    case TLS세션::결과::쓰기대기:
        return -1;
    case TLS세션::결과::닫힘:
    case TLS세션::결과::오류:
        break;
    }
    연결닫기(c.id(), QStringLiteral("TLS write failed: %1").arg(c.tls->오류()));
    return -2;
}

// Takes every complete frame out of the input. Returns false when the connection was closed.
bool 이벤트루프::프레임처리(연결& c) {
    for (;;) {
        bool 한도 = false;
        if (!프레임꺼내기(c, 한도) || !내보내기(c)) {
            return false;
        }
        // Stopped at the limit of waiting requests: when the replies were ready at once
        // (version, date) there is room again, so go on; otherwise wait for the workers.
        if (!한도 || c.읽기중지 || 정리중_) {
            return true;
        }
    }
}

bool 이벤트루프::프레임꺼내기(연결& c, bool& 한도) {
    for (;;) {
        if (int(c.기다리는응답()) >= 설정_.연결당대기최대) {
            한도 = true;
            break;
        }
        if (정리중_) {
            break;
        }
        QByteArray frame;
        const 연결::꺼냄 got = c.다음프레임(설정_.최대프레임, frame);
        if (got == 연결::꺼냄::너무큼) {
            연결닫기(c.id(), QStringLiteral("request frame beyond %1 bytes").arg(설정_.최대프레임));
            return false;
        }
        if (got == 연결::꺼냄::없음) {
            break;
        }
        c.마지막요청 = Clock::now();
        if (const auto 이유 = 분배_.요청(c, std::move(frame), c.마지막요청)) {
            연결닫기(c.id(), *이유);
            return false;
        }
    }
    c.입력정리();
    return true;
}

// Writes what the slots at the front have ready, then whatever the socket takes.
// Returns false when the connection was closed.
bool 이벤트루프::내보내기(연결& c) {
    c.준비된응답옮기기();
    while (c.남은출력() > 0) {
        const ssize_t n = 송신(c, c.보낼바이트());
        if (n > 0) {
            c.보냄(n);
            continue;
        }
        if (n == -1) {
            break;
        }
        return false;
    }
    if ((c.입력끝 || 정리중_) && c.다보냄()) {
        연결닫기(c.id(),
                 c.입력끝 ? QStringLiteral("closed by peer") : QStringLiteral("server stopping"));
        return false;
    }
    // Reading waits while the peer has too much unanswered or unread.
    c.읽기중지 = c.밀렸다(설정_.연결당대기최대);
    이벤트맞추기(c);
    return true;
}

// Writes what is ready and, when that made room, goes on with frames already received.
bool 이벤트루프::보내고계속(연결& c) {
    if (!내보내기(c)) {
        return false;
    }
    if (!c.읽기중지 && !정리중_ && c.남은입력() > 0) {
        return 프레임처리(c);
    }
    return true;
}

// ---- stopping ----

void 이벤트루프::정리시작() {
    정리중_ = true;
    정리기한_ = Clock::now() + std::chrono::milliseconds(설정_.종료대기ms);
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
    제한_.잊기(now);
    if (설정_.유휴초 <= 0 || 정리중_) {
        return;
    }
    const auto 한도 = std::chrono::seconds(설정_.유휴초);
    std::vector<quint64> idle;
    for (const auto& [id, c] : 연결들_) {
        if (c->유휴(now, 한도)) {
            idle.push_back(id);
        }
    }
    for (const quint64 id : idle) {
        const bool 머리없음 = 연결들_.at(id)->머리단계 == 연결::머리::프록시헤더;
        연결닫기(id, 머리없음 ? QStringLiteral("no PROXY header within %1 s").arg(설정_.유휴초)
                              : QStringLiteral("idle for %1 s").arg(설정_.유휴초));
    }
}

void 이벤트루프::완료처리() {
    for (const 완료& 끝난일 : 풀_->완료꺼내기()) {
        분배_.완료기록(끝난일);
        auto it = 연결들_.find(끝난일.연결);
        if (it == 연결들_.end()) {
            continue; // the peer left before its answer was ready
        }
        연결& c = *it->second;
        연결지키기(끝난일.연결, [&] {
            if (const auto 이유 = 분배_.완료넣기(c, 끝난일)) {
                연결닫기(끝난일.연결, *이유);
                return;
            }
            보내고계속(c);
        });
    }
}
