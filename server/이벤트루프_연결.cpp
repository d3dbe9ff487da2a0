// What happens on one connection: its events, the first byte that chooses its transport, the
// handshake, reading and cutting frames, and writing the replies back in order.

#include "platform/error.h"
#include "server/TLS문맥.h"
#include "server/서버로그.h"
#include "server/요청분배.h"
#include "server/이벤트루프.h"
#include "server/전송.h"

#include <cerrno>
#include <sys/socket.h>

namespace {

constexpr int kReadChunk = 64 * 1024;
// Reads per readiness event, so one busy peer cannot starve the others.
constexpr int kReadsPerEvent = 4;

} // namespace

void 이벤트루프::연결이벤트(연결& c, uint32_t ev) {
    if (ev & (EPOLLERR | EPOLLHUP)) {
        // HUP: both directions are gone, so nothing owed can be delivered.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        상대닫음(c, err != 0 ? QStringLiteral("socket error: %1").arg(systemError(err))
                             : QStringLiteral("hung up"));
        return;
    }
    if ((ev & EPOLLOUT) && c.쓰기대기) {
        // The read or handshake that waited for room goes on.
        c.쓰기대기 = false;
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
    if (!c.읽기중지 && !c.입력끝 && !정리중_ && !c.쓰기대기) {
        want |= EPOLLIN | EPOLLRDHUP;
    }
    if (c.남은출력() > 0 || c.쓰기대기) {
        want |= EPOLLOUT;
    }
    if (want != c.등록된이벤트) {
        감시_.바꾸기(c.fd(), want, c.id());
        c.등록된이벤트 = want;
    }
}

void 이벤트루프::읽기(연결& c) {
    if (c.머리단계 == 연결::머리::프록시헤더 && !프록시헤더받기(c)) {
        return;
    }
    if (!c.전송로 && !첫바이트보기(c)) {
        return;
    }
    if (!악수진행(c)) {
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
            // A short read emptied the socket, unless the transport holds bytes the socket no
            // longer shows (a TLS record is always short of the buffer).
            if (n < ssize_t(sizeof buf) && !c.전송로->남은입력()) {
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

// The first byte, peeked: it chooses the transport. Returns true when the connection goes on
// to be read.
bool 이벤트루프::첫바이트보기(연결& c) {
    unsigned char first = 0;
    const ssize_t n = ::recv(c.fd(), &first, 1, MSG_PEEK);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            상대닫음(c, QStringLiteral("read failed: %1").arg(systemError(errno)));
        }
        return false;
    }
    if (n == 0) {
        c.입력끝내기();
        내보내기(c);
        return false;
    }
    if (c.탐침) {
        // More than a probe: the balancer's own connection after all.
        c.탐침 = false;
        if (서버로그::쓸까(c.접속주소(), "connected")) {
            서버로그::쓰기(QStringLiteral("connected %1, no client named; %2 open")
                               .arg(c.접속주소())
                               .arg(연결들_.size()));
        }
    }
    const bool tls = first == 0x16 && tls_ != nullptr;
    if (!tls && 설정_.TLS필수) {
        연결닫기(c.id(), QStringLiteral("plain connection refused: TLS is required"));
        return false;
    }
    c.전송로 = tls ? 암호전송(std::make_unique<TLS세션>(tls_->새세션(c.fd()))) : 평문전송(c.fd());
    지표_.연결종류(tls);
    return true;
}

// Returns true once the transport's handshake is done and the connection can be read.
bool 이벤트루프::악수진행(연결& c) {
    switch (c.전송로->악수()) {
    case 전송::결과::완료:
        if (c.쓰기대기) {
            c.쓰기대기 = false;
            이벤트맞추기(c);
        }
        return true;
    case 전송::결과::대기:
        c.쓰기대기 = c.전송로->쓰기를기다림();
        이벤트맞추기(c);
        return false;
    case 전송::결과::닫힘:
    case 전송::결과::실패:
        break;
    }
    지표_.TLS악수실패();
    상대닫음(c, QStringLiteral("%1 handshake failed: %2")
                    .arg(QLatin1String(c.전송로->이름()), c.전송로->오류()));
    return false;
}

ssize_t 이벤트루프::수신(연결& c, char* buf, int size) {
    int n = 0;
    switch (c.전송로->읽기(buf, size, n)) {
    case 전송::결과::완료:
        return n;
    case 전송::결과::닫힘:
        return 0;
    case 전송::결과::대기:
        c.쓰기대기 = c.전송로->쓰기를기다림();
        return -1;
    case 전송::결과::실패:
        break;
    }
    상대닫음(c, QStringLiteral("%1 read failed: %2")
                    .arg(QLatin1String(c.전송로->이름()), c.전송로->오류()));
    return -2;
}

ssize_t 이벤트루프::송신(연결& c, QByteArrayView bytes) {
    int n = 0;
    switch (c.전송로->쓰기(bytes, n)) {
    case 전송::결과::완료:
        if (n > 0) {
            return n;
        }
        break;
    case 전송::결과::대기:
        return -1;
    case 전송::결과::닫힘:
    case 전송::결과::실패:
        break;
    }
    상대닫음(c, QStringLiteral("%1 write failed: %2")
                    .arg(QLatin1String(c.전송로->이름()), c.전송로->오류()));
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
        if (c.입력끝) {
            상대닫음(c, QStringLiteral("closed by peer"));
        } else {
            연결닫기(c.id(), QStringLiteral("server stopping"));
        }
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
