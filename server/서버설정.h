#pragma once
// What a running membership server is told: where to listen, which store, and its limits.

#include "server/프록시헤더.h"
#include "server/회원처리.h"

#include <QString>
#include <QStringList>
#include <vector>

struct 서버설정 {
    QString 듣기주소 = QStringLiteral("0.0.0.0:31058"); // HOST:PORT, [V6]:PORT; port 0 picks one
    QString 저장소주소;
    int 작업자수 = 0; // 0: one per core
    처리설정 처리;
    // A request frame (code and compressed body) and its plain body may not exceed these.
    qsizetype 최대프레임 = 64 * 1024;
    qsizetype 최대본문 = 64 * 1024;
    // Requests of one connection waiting for their replies before the server stops reading it.
    int 연결당대기최대 = 32;
    // Logins and sign-ups waiting for a worker; beyond it a request is answered "busy" at once.
    int 대기작업최대 = 1000;
    // Of those, from one peer address; workers take the addresses' jobs in turn.
    int 주소당대기최대 = 50;
    // A connection that completes no request for this long, with nothing owed to it, is closed
    // (0: never). The launcher reconnects by itself when it next needs the server.
    int 유휴초 = 600;
    // TCP keepalive on accepted connections: first probe after this many idle seconds, then
    // every 10 s, 6 probes (0: off). Finds peers that vanished without a word.
    int keepalive초 = 60;
    // Connections open at once from one peer address (NAT puts many launchers behind one).
    int 주소당연결최대 = 256;
    // Sign-up requests from one peer address per minute; more are refused at once.
    int 주소당분당가입 = 5;
    // What one store call may take (connecting, a statement, waiting for a lock); past it the
    // user gets the server-error reply and the store counts as down until a call succeeds.
    int 저장소기한ms = 2000;
    // What one round of the once-a-minute housekeeping may take, and each of its statements:
    // past it the round stops and leaves the rest for the next (the store is not counted down).
    int 정리기한ms = 10'000;
    // New connections from one peer address a second; more are closed as soon as they are
    // accepted, before a TLS handshake costs anything. A trusted balancer's own address is
    // not held to it; the clients its headers name are.
    int 주소당초당연결 = 64;
    // Every per-address limit counts an IPv6 peer by the network of this many leading bits
    // (an IPv4-mapped address counts as its IPv4 one).
    int v6접두길이 = 64;
    // A trusted balancer's connection has this long to give its PROXY header, and this many of
    // one balancer's connections may wait for theirs at once.
    int 헤더기한초 = 5;
    int 헤더대기최대 = 1024;
    // How long a stop waits for requests in flight.
    int 종료대기ms = 30'000;
    // How often the current release is read again from the store.
    int 릴리스갱신ms = 1000;
    // Balancers whose connections start with a PROXY header naming the client; empty: none,
    // and every peer is who its socket says.
    std::vector<주소범위> 신뢰프록시;
    // TLS on the same port: the certificate chain and its key (PEM files); empty: plain only.
    // A connection whose first byte is a TLS handshake record is served over TLS.
    QString 인증서파일;
    QString 키파일;
    // Plain connections are refused; needs the certificate.
    bool TLS필수 = false;
    // Where the Prometheus metrics are served (HOST:PORT); empty: not served.
    QString 지표주소;
    // Test seam: building a reply to a request with one of these codes fails, as it does when
    // compression fails or memory runs out. Empty in service; dorvan-memberd's hidden
    // --fail-replies option sets it.
    QStringList 실패할응답코드;
};
