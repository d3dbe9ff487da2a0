#pragma once
// The listening socket: the address an operator writes, the bound socket, and taking the
// connections that arrive on it.

#include <QString>
#include <sys/socket.h>
#include <utility>

// Parses "HOST:PORT", "[V6]:PORT" or ":PORT". Throws DorvanError naming 설정이름, the option
// the address came from.
std::pair<QString, quint16> 듣기주소해석(const QString& 주소,
                                         const QString& 설정이름 = QStringLiteral("--listen"));

// "1.2.3.4:5" or "[::1]:5": how peers are named in the log.
QString 주소텍스트(const sockaddr_storage& 주소);

// The address part of a peer's name ("1.2.3.4:5" -> "1.2.3.4", "[::1]:5" -> "[::1]"): one
// host, whatever port it comes from, for limits that apply per peer address.
QString 주소키(const QString& 접속주소);

struct 듣기소켓 {
    int fd = -1;
    quint16 포트 = 0; // the port actually bound (useful with port 0)
};

// A non-blocking listening socket on 주소 ("HOST:PORT"). Throws DorvanError naming the address
// (or 설정이름 when it does not parse) and the reason; nothing stays open then.
듣기소켓 듣기소켓열기(const QString& 주소, const QString& 설정이름 = QStringLiteral("--listen"));

struct 수락한연결 {
    int fd = -1; // < 0: nothing taken, 오류 says why (EAGAIN: none waiting)
    int 오류 = 0;
    QString 주소;
};

// Takes one waiting connection, non-blocking, and its peer's address; nothing else is done to
// it, so that one refused at once costs no more than the accept and the close.
수락한연결 하나수락(int listenFd);

// For a connection kept: Nagle off and, when keepalive초 > 0, TCP keepalive probing after that
// many idle seconds (then every 10 s, 6 probes).
void 연결옵션주기(int fd, int keepalive초 = 0);
