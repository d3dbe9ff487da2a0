#pragma once
// The load generator the server benches share: closed-loop clients on one epoll, each from a
// loopback address of its own group, so that as many connections as a whole population of
// launchers can come from one machine under the server's cap per address. The same generator
// drives the server's protocol and redis's, with only the end of a reply told apart.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <vector>

namespace 부하 {

using Clock = std::chrono::steady_clock;

// Clients per loopback address (127.1.0.1, 127.1.0.2, …): under the server's cap of 256.
inline constexpr int kClientsPerAddress = 200;

// A blocking connect to 127.0.0.1:port from the next client address; -1 when it failed
// (errno says why).
int 연결하기(quint16 port);

// How a reply ends: at the first 끝 found at or after 찾기시작 bytes into the reply.
struct 응답끝 {
    QByteArray 끝;
    qsizetype 찾기시작 = 0;
};
응답끝 회원서버응답(); // "<End>", the launcher's rule
응답끝 레디스응답();   // "\r\n", a simple-string reply such as +PONG

struct 연결 {
    int fd = -1;
    QByteArray 요청;
    QByteArray 입력;
    Clock::time_point 보낸때;
};

struct 부하결과 {
    qint64 응답수 = 0; // from 측정시작 on
    qint64 전체수 = 0; // warm-up included
    qint64 성공수 = 0; // replies whose body holds 성공표시 (warm-up included)
    std::vector<double> 지연ms;
    double 초 = 0;
    bool 끊김 = false;
};

// Each connection sends its request, waits for the reply, sends again (one request in
// flight per connection). Latencies are kept from 측정시작 on; the run ends at 끝 (or, with
// 한번만, when every connection has had one reply). 성공표시 is looked for in the server's
// decompressed reply bodies.
부하결과 돌리기(std::vector<연결>& conns, Clock::time_point 측정시작, Clock::time_point 끝,
                bool 한번만, const 응답끝& 응답, const QString& 성공표시 = {});

double 백분위(std::vector<double> v, double p);
void 닫기(std::vector<연결>& conns);

// A reconnect storm: 수 connections started evenly within 퍼짐 (non-blocking), each sending
// 요청 as soon as it is connected; the time from its connect call to the first reply is kept.
struct 폭주결과 {
    int 시작 = 0;     // connect calls made
    int 응답 = 0;     // connections answered
    int 거절 = 0;     // refused or reset
    int 기타오류 = 0; // any other failure (descriptors, addresses)
    std::vector<double> 첫응답ms;
    double 마지막연결초 = 0; // when the last connect call was made, from the first
};
폭주결과 폭주(quint16 port, int 수, std::chrono::milliseconds 퍼짐, const QByteArray& 요청,
              const 응답끝& 응답, std::chrono::seconds 한도);

// Connections the kernel dropped at a full listen queue, system-wide (ListenOverflows plus
// ListenDrops); -1 when it cannot be read.
qint64 듣기넘침읽기();

// The kernel's memory for sockets, system-wide: sockets in use, slab memory, TCP buffer pages.
struct 커널메모리 {
    qint64 소켓수 = 0;
    qint64 슬랩바이트 = 0;
    qint64 TCP버퍼바이트 = 0;
};
커널메모리 커널메모리읽기();

} // namespace 부하
