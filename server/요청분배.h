#pragma once
// What a request frame asks for and who answers it, apart from any socket. The I/O loop feeds
// it each frame cut from a connection (연결) and each job the workers finished; it fills the
// connection's reply slots, hands logins and sign-ups to the worker pool, and says when the
// peer is to be cut off. Version and date requests are answered at once: the version reply is
// kept ready by the release watcher, the date reply is built at most once a second.

#include "server/서버설정.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <optional>

class 릴리스감시;
class 서버지표;
class 작업자풀;
class 주소별제한;
class 연결;
struct 완료;

class 요청분배 {
public:
    using 시각 = std::chrono::steady_clock::time_point;
    // The reason a peer is to be cut off; none: go on with it.
    using 끊을이유 = std::optional<QString>;

    // 제한 decides the sign-ups a minute per address.
    요청분배(const 서버설정& 설정, 릴리스감시& 릴리스, 서버지표& 지표, 주소별제한& 제한);
    요청분배(const 요청분배&) = delete;
    요청분배& operator=(const 요청분배&) = delete;

    // Set before the first frame.
    void 작업자풀연결(작업자풀& 풀) { 풀_ = &풀; }

    // One request frame (code and compressed body, without the terminator) from c, at 지금.
    // A reply slot is added for every frame with a code; it is filled now unless a worker
    // answers it (then 완료넣기 fills it).
    끊을이유 요청(연결& c, QByteArray 프레임, 시각 지금);
    // A job the workers finished: counted whether or not its peer is still there.
    void 완료기록(const 완료& 끝난일);
    // Fills the slots that wait for 끝난일 on its connection c.
    끊을이유 완료넣기(연결& c, const 완료& 끝난일);
    // The peer is gone or has closed its side: its logins and sign-ups that no worker has
    // started are dropped (their slots filled with nothing); one being hashed finishes as usual.
    void 남은일버리기(연결& c);

    // Every reply to a request is built here (the workers' too); safe from any thread.
    QByteArray 응답만들기(const QString& 코드, const QString& 본문) const;

private:
    void 일맡기기(연결& c, const QString& 코드, quint64 순번, QByteArray 키, const QString& 본문,
                  시각 지금);
    QByteArray 날짜응답();

    const 서버설정& 설정_;
    릴리스감시& 릴리스_;
    서버지표& 지표_;
    주소별제한& 제한_;
    작업자풀* 풀_ = nullptr;
    // The date reply of the second 날짜초_.
    qint64 날짜초_ = -1;
    QByteArray 날짜응답_;
};

// A request frame begins with a six-digit code; one that does not is not answered.
bool 숫자코드(QByteArrayView 프레임);
