#pragma once
// One peer's connection as the server keeps it, without the socket: received bytes go in,
// request frames come out in order, replies come back into numbered slots (one per request)
// and leave in request order, whichever finished first. The I/O loop moves bytes between this
// and the socket; a test can feed bytes straight in.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class 전송;

class 연결 {
public:
    // A peer that does not read its replies may have this much waiting before we stop reading it.
    static constexpr qsizetype kMaxPendingOutput = 64 * 1024;

    연결(int fd, quint64 id, QString 접속주소);
    ~연결();
    연결(const 연결&) = delete;
    연결& operator=(const 연결&) = delete;

    int fd() const { return fd_; }
    quint64 id() const { return id_; }
    const QString& 접속주소() const { return 접속주소_; }

    // ---- what comes before the frames ----
    // A trusted balancer's connection starts with its PROXY header (프록시헤더); while balancers
    // are named, any other connection that starts like one is refused (헤더금지). The first
    // bytes wait in 머리바이트 until that is decided; then they go on as the peer's input.
    enum class 머리 { 없음, 프록시헤더, 헤더금지 };
    머리 머리단계 = 머리::없음;
    QByteArray 머리바이트;
    // Counted in the connections per address: a balancer's connection only once the header
    // has named its client.
    bool 주소셈 = true;
    // The client's address from the header: every limit, log line and record uses it.
    void 접속주소바꾸기(QString 주소) { 접속주소_ = std::move(주소); }

    // ---- input ----
    void 받은바이트(QByteArrayView 바이트);
    enum class 꺼냄 { 프레임, 없음, 너무큼 };
    // The next complete request frame (code and compressed body, without the terminator), by
    // the launcher's own rule: a frame ends where the bytes since its start, at least 7 of
    // them, end with "<End>". 너무큼: no terminator within 최대프레임 bytes (or the frame is
    // longer); the peer is to be cut off.
    꺼냄 다음프레임(qsizetype 최대프레임, QByteArray& 프레임);
    // Drops the bytes already cut into frames; between reads, so cutting many small frames out
    // of one read stays linear.
    void 입력정리();
    qsizetype 남은입력() const { return 입력_.size() - 시작_; }
    // The peer closed its side: the unfinished frame is dropped. Returns its size.
    qsizetype 입력끝내기();

    // ---- reply slots ----
    quint64 칸추가();
    // Fills a slot; a slot that no longer exists (already written) is ignored.
    void 칸채우기(quint64 순번, QByteArray 바이트);
    std::size_t 기다리는응답() const { return 칸들_.size(); }
    // Logins and sign-ups handed to the workers, by request (code and plain body), with the
    // slots waiting for each: an identical request arriving meanwhile shares the answer.
    QHash<QByteArray, std::vector<quint64>> 진행중;

    // ---- output ----
    // Moves the replies ready at the front of the slots into the output, in order.
    void 준비된응답옮기기();
    QByteArrayView 보낼바이트() const;
    void 보냄(qsizetype n);
    qsizetype 남은출력() const { return 출력_.size() - 출력위치_; }

    // ---- transport ----
    // Chosen by the first byte the peer sends: a TLS handshake record, or a plain frame (which
    // starts with a digit); none until then. Anything the server must read before that byte (a
    // balancer's header) is a stage ahead of it, read off the socket itself.
    std::unique_ptr<전송> 전송로;
    // The transport's last read or handshake needs the socket writable before it can go on.
    bool 쓰기대기 = false;
    // A trusted balancer's connection that has sent no header yet, or one naming no client and
    // nothing after it: its health probe, until it sends more. Its closing is not news.
    bool 탐침 = false;

    // ---- state ----
    // reading: neither flag; paused: 읽기중지; half-closed: 입력끝; draining is the server's
    // state (it stops reading every connection). The loop turns these into what it waits for.
    bool 입력끝 = false;   // the peer closed its side
    bool 읽기중지 = false; // too much waiting; read again when it drains
    uint32_t 등록된이벤트 = 0;
    // When the peer connected or last completed a request frame, for the idle time-out.
    std::chrono::steady_clock::time_point 마지막요청;
    // Too much unanswered or unread: stop reading until the peer catches up.
    bool 밀렸다(int 연결당대기최대) const;
    // Nothing owed: every slot written and the output empty.
    bool 다보냄() const { return 칸들_.empty() && 남은출력() == 0; }
    // Idle at 지금: nothing owed to the peer, and it has completed no request frame (nor
    // connected) for 한도. A peer trickling a frame that never ends is idle too; one waiting
    // for an answer is not, however long the answer takes.
    bool 유휴(std::chrono::steady_clock::time_point 지금, std::chrono::seconds 한도) const {
        return 다보냄() && 지금 - 마지막요청 >= 한도;
    }

private:
    struct 응답칸 {
        bool 준비 = false;
        QByteArray 바이트;
    };

    int fd_;
    quint64 id_;
    QString 접속주소_;
    QByteArray 입력_;
    qsizetype 시작_ = 0;     // where the next frame starts in 입력_
    qsizetype 검색위치_ = 0; // where the search for the terminator goes on
    QByteArray 출력_;
    qsizetype 출력위치_ = 0;
    // Replies in request order; the front is the oldest request not yet written.
    std::deque<응답칸> 칸들_;
    quint64 첫순번_ = 0;
};
