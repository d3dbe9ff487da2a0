// The first stage of a connection while balancers are named (--trusted-proxy): before any
// frame is cut, a balancer's connection gives up its PROXY header, and any other connection
// is checked not to start like one. Only then does the peer's input go on, under the client's
// address for a balancer's connection.

#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/이벤트루프.h"

// Takes the bytes just read. While the stage is undecided they wait in the connection and
// 바이트 comes back empty; once decided, 바이트 is what follows the header (kept in 나머지).
// Returns false when the connection was closed.
bool 이벤트루프::머리처리(연결& c, QByteArrayView& 바이트, QByteArray& 나머지) {
    c.머리바이트.append(바이트);
    바이트 = {};
    if (c.머리단계 == 연결::머리::헤더금지) {
        const 헤더모양 shape = 프록시헤더모양(c.머리바이트);
        if (shape == 헤더모양::모름) {
            return true;
        }
        if (shape == 헤더모양::맞음) {
            머리거절(c, QStringLiteral("PROXY header from an address not trusted to send one"));
            return false;
        }
    } else {
        const 프록시읽기 r = 프록시헤더읽기(c.머리바이트);
        if (r.결과 == 프록시읽기::상태::더필요) {
            return true;
        }
        if (r.결과 == 프록시읽기::상태::잘못) {
            머리거절(c, r.이유);
            return false;
        }
        const QString proxy = c.접속주소();
        if (!r.주소.isEmpty()) {
            c.접속주소바꾸기(r.주소);
        }
        if (!주소자리잡기(c.접속주소())) {
            연결닫기(c.id(), QStringLiteral("too many connections from that address"));
            return false;
        }
        c.주소셈 = true;
        c.머리바이트.remove(0, r.길이);
        if (서버로그::쓸까(c.접속주소(), "connected")) {
            // A header without an address is the balancer's own (its health check).
            서버로그::쓰기(r.주소.isEmpty()
                               ? QStringLiteral("connected %1, no client named; %2 open")
                                     .arg(proxy)
                                     .arg(연결들_.size())
                               : QStringLiteral("connected %1 via %2; %3 open")
                                     .arg(c.접속주소(), proxy)
                                     .arg(연결들_.size()));
        }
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
