#pragma once
// The I/O loop: one thread serves every connection through epoll. It accepts, reads, cuts
// frames and feeds them to the request dispatch (요청분배), which answers them or hands them to
// the worker pool; it writes the replies back in request order, wakes for finished jobs, and
// runs the timers (the idle time-out, the accept pause, the stop's deadline). What a peer
// address may have is asked of 주소별제한; what a frame asks for, of 요청분배.
//
// A connection's states, and what moves it between them:
//   header       from a trusted balancer: its PROXY header, read off the socket before anything
//                else, within --proxy-header-timeout (프록시단계.cpp).
//   first byte   nothing read yet: a TLS handshake record (0x16) gives the connection a TLS
//                transport when the server has a certificate; anything else a plain one, or
//                it is refused when TLS is required (첫바이트보기). From then on the loop reads,
//                writes and waits through the transport (전송) without asking which it is; a
//                transport may first need a handshake, which the idle time-out bounds like
//                any silence.
//   reading      waits for input (and for output room while replies are pending).
//   paused       연결당대기최대 replies owed or 64 KiB unread by the peer: 내보내기 sets
//                읽기중지 and stops waiting for input; 내보내기 clears it once the peer caught
//                up, and 보내고계속 goes on with the frames already received.
//   half-closed  the peer closed its side (읽기 sees the end, 입력끝): nothing more is read;
//                its logins and sign-ups not yet started are dropped (남은일버리기), the
//                replies already made or being made are written, then 내보내기 closes it.
//   draining     the server is stopping (정리시작): nothing is read on any connection; each
//                closes once its replies are out, or when the stop's time is up.
// 이벤트맞추기 turns these states into the events the connection waits for; 연결닫기 ends any
// state. A failure while serving one connection (연결지키기) closes that one only. The loop,
// the listener, the timers and the stop are in 이벤트루프.cpp; what happens on one connection
// is in 이벤트루프_연결.cpp.

#include "platform/error.h"
#include "server/감시목록.h"
#include "server/서버설정.h"
#include "server/서버지표.h"
#include "server/연결.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/types.h>
#include <unordered_map>

class 작업자풀;
class 요청분배;
class 주소별제한;
class TLS문맥;
struct 수락한연결;

class 이벤트루프 {
public:
    // 제한: the connections per address and per balancer, and the counts it forgets once a
    // second.
    이벤트루프(const 서버설정& 설정, 요청분배& 분배, 서버지표& 지표, 주소별제한& 제한);
    ~이벤트루프();
    이벤트루프(const 이벤트루프&) = delete;
    이벤트루프& operator=(const 이벤트루프&) = delete;

    // Binds the listening socket. Throws DorvanError; nothing stays open then.
    void 듣기시작();
    quint16 포트() const { return 포트_; }
    // Set before 실행: where finished jobs come from.
    void 작업자풀연결(작업자풀& 풀) { 풀_ = &풀; }
    // Set before 실행 to serve TLS on the same port.
    void TLS연결(TLS문맥& 문맥) { tls_ = &문맥; }

    // Runs the loop on the calling thread until a stop has drained, then closes every
    // connection.
    void 실행();
    // Safe from any thread and from a signal handler.
    void 멈춤요청() noexcept;
    // Wakes the loop (a worker finished a job). Safe from any thread.
    void 깨우기() noexcept;

private:
    using Clock = std::chrono::steady_clock;

    // The loop, the listener and the timers (이벤트루프.cpp).
    void 루프();
    void 수락하기();
    bool 하나들이기(const 수락한연결& got);
    void 수락멈추기(int err);
    void 수락다시();
    // A new connection from that address, unless it opened its share this second (then
    // logged). Every try counts: a client that keeps trying is let in when its second is over.
    bool 새연결검사(const QString& 접속주소);
    // One more connection from that address, unless it holds its fill (then logged).
    bool 주소자리잡기(const QString& 접속주소);
    void 주소자리놓기(const QString& 접속주소);
    void 연결닫기(quint64 id, const QString& 이유, bool 기록 = true);
    // The peer closed, reset or failed the connection: news unless it was a balancer's probe.
    void 상대닫음(연결& c, const QString& 이유);
    void 정리시작();
    bool 정리끝();
    // Once a second: idle connections and headers past their time closed, old counts forgotten.
    void 점검();
    // The jobs the workers finished, into their connections' slots.
    void 완료처리();

    // One connection (이벤트루프_연결.cpp).
    void 연결이벤트(연결& c, uint32_t ev);
    void 이벤트맞추기(연결& c);
    template <typename F> void 연결지키기(quint64 id, F&& 일);
    void 읽기(연결& c);
    // The PROXY header stage (프록시단계.cpp): false until the connection goes on, or when it
    // was closed.
    bool 프록시헤더받기(연결& c);
    bool 머리처리(연결& c, QByteArrayView& 바이트, QByteArray& 나머지);
    void 머리거절(연결& c, const QString& 이유);
    bool 첫바이트보기(연결& c);
    bool 악수진행(연결& c);
    // One read or write through the connection's transport: >0 bytes, 0 the peer closed, -1
    // nothing now (the connection waits for the right event), -2 it failed and is closed.
    ssize_t 수신(연결& c, char* buf, int size);
    ssize_t 송신(연결& c, QByteArrayView bytes);
    bool 프레임처리(연결& c);
    bool 프레임꺼내기(연결& c, bool& 한도);
    bool 내보내기(연결& c);
    bool 보내고계속(연결& c);

    const 서버설정& 설정_;
    요청분배& 분배_;
    서버지표& 지표_;
    // Per client: connections open and opened this second, sign-ups in the current minute;
    // per balancer, its connections waiting for their header.
    주소별제한& 제한_;
    작업자풀* 풀_ = nullptr;
    TLS문맥* tls_ = nullptr;
    감시목록 감시_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    quint16 포트_ = 0;
    std::atomic<bool> 멈춤_{false};

    // Loop thread only.
    std::unordered_map<quint64, std::unique_ptr<연결>> 연결들_;
    quint64 다음연결_ = 2;
    bool 수락멈춤_ = false;
    Clock::time_point 수락재개_;
    bool 정리중_ = false;
    Clock::time_point 정리기한_;
    Clock::time_point 다음점검_;
};

// A failure while serving one peer (a reply that cannot be built, memory running out) costs
// that peer its connection: its replies go out in request order, and one of them is lost.
template <typename F> void 이벤트루프::연결지키기(quint64 id, F&& 일) {
    try {
        일();
    } catch (const std::exception& e) {
        연결닫기(id, QStringLiteral("could not answer: %1").arg(errorText(e)));
    } catch (...) {
        연결닫기(id, QStringLiteral("could not answer"));
    }
}
