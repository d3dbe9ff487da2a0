// The PROXY stage, the first of a connection while balancers are named (--trusted-proxy):
// before any frame is cut, a balancer's connection gives up its PROXY header (within its
// deadline, which the loop's once-a-second check holds it to), and any other connection is
// checked not to start like one. Only then does the peer's input go on, under the client's
// address for a balancer's connection.

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/이벤트루프.h"
#include "server/주소별제한.h"

#include <cerrno>
#include <sys/socket.h>

// A balancer's header, read off the socket before anything else on the connection: the bytes
// are peeked and exactly the header's own are taken, so that what follows it (a TLS handshake
// or the first frame) stays in the socket for the next stage. While the header is unfinished,
// every byte peeked belongs to it and is taken at once: a header that trickles in never leaves
// the socket readable with nothing done. Returns true once the header is read.
bool 이벤트루프::프록시헤더받기(연결& c) {
    char buf[kMaxProxyV2Bytes];
    const qsizetype 자리 = kMaxProxyV2Bytes - c.머리바이트.size();
    ssize_t n = 0;
    do {
        n = ::recv(c.fd(), buf, std::size_t(자리), MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            상대닫음(c, QStringLiteral("read failed: %1").arg(systemError(errno)));
        }
        return false;
    }
    if (n == 0) {
        상대닫음(c, QStringLiteral("closed before its PROXY header ended"));
        return false;
    }
    c.탐침 = false;
    const qsizetype 있던것 = c.머리바이트.size();
    c.머리바이트.append(buf, n);
    const 프록시읽기 r = 프록시헤더읽기(c.머리바이트);
    if (r.결과 == 프록시읽기::상태::잘못) {
        머리거절(c, r.이유);
        return false;
    }
    const qsizetype 가져갈것 = r.결과 == 프록시읽기::상태::끝 ? r.길이 - 있던것 : qsizetype(n);
    ssize_t got = 0;
    do {
        got = ::recv(c.fd(), buf, std::size_t(가져갈것), 0);
    } while (got < 0 && errno == EINTR);
    if (got != 가져갈것) {
        // What was peeked is in the socket until taken; anything else is a broken socket.
        연결닫기(c.id(), QStringLiteral("read failed: %1")
                             .arg(got < 0 ? systemError(errno) : QStringLiteral("short read")));
        return false;
    }
    if (r.결과 == 프록시읽기::상태::더필요) {
        return false;
    }
    // The header is in: the connection no longer waits among the balancer's, and counts for
    // the client it names. The balancer's own (a header naming no client) is not held to the
    // new connections a second, which a busy balancer would soon use up.
    const QString proxy = c.접속주소();
    제한_.헤더대기놓기(proxy);
    c.머리단계 = 연결::머리::없음;
    c.머리바이트 = QByteArray();
    if (!r.주소.isEmpty()) {
        c.접속주소바꾸기(r.주소);
    }
    if ((!r.주소.isEmpty() && !새연결검사(c.접속주소())) || !주소자리잡기(c.접속주소())) {
        연결닫기(c.id(), QStringLiteral("too many connections from that address"));
        return false;
    }
    c.주소셈 = true;
    // Without a client it is likely the balancer's health probe: logged once it sends more.
    c.탐침 = r.주소.isEmpty();
    if (!c.탐침 && 서버로그::쓸까(c.접속주소(), "connected")) {
        서버로그::쓰기(QStringLiteral("connected %1 via %2; %3 open")
                           .arg(c.접속주소(), proxy)
                           .arg(연결들_.size()));
    }
    return true;
}

// A connection from anyone else must not start like a header. Takes the bytes just read: while
// that is undecided they wait in the connection and 바이트 comes back empty; once decided,
// 바이트 is every byte so far (kept in 나머지). Returns false when the connection was closed.
bool 이벤트루프::머리처리(연결& c, QByteArrayView& 바이트, QByteArray& 나머지) {
    c.머리바이트.append(바이트);
    바이트 = {};
    const 헤더모양 shape = 프록시헤더모양(c.머리바이트);
    if (shape == 헤더모양::모름) {
        return true;
    }
    if (shape == 헤더모양::맞음) {
        머리거절(c, QStringLiteral("PROXY header from an address not trusted to send one"));
        return false;
    }
    c.머리단계 = 연결::머리::없음;
    나머지 = std::move(c.머리바이트);
    c.머리바이트 = QByteArray();
    바이트 = 나머지;
    return true;
}

void 이벤트루프::머리거절(연결& c, const QString& 이유) {
    if (서버로그::쓸까(c.접속주소(), "bad PROXY header")) {
        서버로그::쓰기(QStringLiteral("refused %1: %2").arg(c.접속주소(), 이유));
    }
    연결닫기(c.id(), QStringLiteral("bad PROXY header"));
}
