#pragma once
// A connection's transport: plain TCP, or TLS over it. The I/O loop reads, writes and waits
// through this face alone; which one a connection has is decided once, by its first byte, and
// nothing after that asks. Each call does what the non-blocking socket allows now and says
// what it waits for.

#include <QByteArrayView>
#include <QString>
#include <memory>

class TLS세션;

class 전송 {
public:
    // 완료: done (n bytes moved, or the handshake finished); 대기: nothing now, wait for the
    // events 쓰기를기다림 names; 닫힘: the peer closed its side; 실패: 오류() says why.
    enum class 결과 { 완료, 대기, 닫힘, 실패 };

    virtual ~전송() = default;

    // What must happen before the first byte of the peer's frames (a TLS handshake); plain
    // TCP is done at once.
    virtual 결과 악수() = 0;
    // Up to size bytes of the peer's frames; n is set on 완료.
    virtual 결과 읽기(char* buf, int size, int& n) = 0;
    // The front of bytes; n is set on 완료. After 대기, the same bytes (or more) come again.
    virtual 결과 쓰기(QByteArrayView bytes, int& n) = 0;
    // The last 악수 or 읽기 that waited needs the socket writable, not readable, to go on.
    virtual bool 쓰기를기다림() const = 0;
    // Bytes already taken off the socket and held here, which the socket no longer shows.
    virtual bool 남은입력() const = 0;
    // For the log: "TCP" or "TLS".
    virtual const char* 이름() const = 0;
    // Why the last call that returned 실패 failed.
    virtual QString 오류() const = 0;
};

std::unique_ptr<전송> 평문전송(int fd);
// Takes the session (made on the same socket) over.
std::unique_ptr<전송> 암호전송(std::unique_ptr<TLS세션> 세션);
