#pragma once
// The communication thread: the only user of the connection to the membership server. Other
// threads hand it complete frames through 전송할스트림목록 and take replies out of
// 읽어온스트림목록, both under 통신잠금(); 요청보내기 and 응답받기 do exactly that.

#include "platform/TStringStream.h"
#include "platform/tcp_client.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class T통신쓰레드;

// Offered each received frame (code and compressed body, terminator removed). 데이타사용여부
// is false on entry: leave it false to consume the frame, set it true to pass the frame on.
using TMy통신Event =
    std::function<void(T통신쓰레드* Sender, TStringStream& 스트림, bool& 데이타사용여부)>;

using 스트림목록 = std::vector<std::unique_ptr<TStringStream>>;

// A frame that grows this far without its terminator is a broken stream, not a frame.
inline constexpr qsizetype kMaxFrameLength = 16 * 1024 * 1024;
// Replies nobody has taken yet, at most. A broken or hostile server could otherwise send frames
// that no one waits for until memory runs out; past either cap the oldest frames go first.
inline constexpr qsizetype kMaxStoredFrames = 1024;
inline constexpr qsizetype kMaxStoredBytes = 32 * 1024 * 1024;

class T통신쓰레드 {
public:
    // Create: client (connect time-out 3000 ms, read time-out -1), empty lists, thread not started.
    // Takes the executable directory for the communication log now, on the owner's thread.
    T통신쓰레드();
    // Destroy: stops the thread (a read that waits without limit is cut short), frees the
    // client and every frame still queued or unclaimed.
    ~T통신쓰레드();
    T통신쓰레드(const T통신쓰레드&) = delete;
    T통신쓰레드& operator=(const T통신쓰레드&) = delete;

    // Configure the client before Resume(); the thread owns it from then on, and both throw
    // DorvanError after it: the thread uses the client without a lock.
    TcpClient* TCPClient() const;
    // Null is refused (DorvanError).
    void setTCPClient(std::unique_ptr<TcpClient> client);

    // Starts the thread; the first call only.
    void Resume();
    bool resumed() const { return 시작됨_; }
    // Asks the thread to end after the pass in progress, and cuts short every wait of that pass.
    void Terminate();
    bool Terminated() const { return 종료요청_.load(); }
    // Returns once the thread body has ended (at once when it never started).
    void WaitFor();

    int 읽어올대기시간설정() const { return F읽어올대기시간설정.load(); }
    void set읽어올대기시간설정(int ms);
    bool 멈춰() const { return F멈춰.load(); }
    void set멈춰(bool 값);
    QString 접속아이피() const;
    // Resolves the name with 호스트아이피얻기 (blocking) and gives the result to the client.
    void set접속아이피(const QString& 호스트);

    void set메인이벤트(TMy통신Event 처리기);
    void set이벤트(TMy통신Event 처리기);
    void set이벤트1(TMy통신Event 처리기);
    void set이벤트2(TMy통신Event 처리기);
    void set이벤트3(TMy통신Event 처리기);

    // Appends one line to today's communication log beside the executable (as it was when this
    // object was created). Any thread; never throws.
    void SMS파일로그저장(const QString& stLog) const;

    // The one lock of the process over both lists of every instance. Created on first use
    // (thread-safe) and kept until the process ends; recursive, like a critical section.
    static std::recursive_mutex& 통신잠금();

    // Frames waiting to be written, oldest first. Guarded by 통신잠금().
    스트림목록 전송할스트림목록;
    // Received frames nobody consumed, oldest first, at most kMaxStoredFrames and
    // kMaxStoredBytes of them. Guarded by 통신잠금().
    스트림목록 읽어온스트림목록;
    // True while the bytes of one incoming frame are being read.
    std::atomic<bool> 통신작업중{false};
    // When the last frame was written, in ms since the epoch; 0 until then.
    std::atomic<qint64> 마지막전송시간{0};

private:
    friend void 요청보내기(const QString&, const QString&, T통신쓰레드*);
    friend std::unique_ptr<TStringStream> 응답받기(const QString&, T통신쓰레드*, bool);

    // Ends the thread's wait for incoming data so that a frame just queued goes out now.
    void 전송알림();
    // Frames stored in 읽어온스트림목록 so far; changes with each store.
    quint64 도착횟수() const;
    // Waits until 도착횟수() differs from `본횟수` or `ms` have passed.
    void 도착대기(quint64 본횟수, int ms);

    void Execute();
    void 처리();
    void 전달(std::unique_ptr<TStringStream> 스트림);
    void 보관(std::unique_ptr<TStringStream> 스트림);
    void 오류처리(const QString& 메시지);

    // Never changes after construction, so any thread may read it.
    const QString 실행경로_;
    std::unique_ptr<TcpClient> FTCPClient;
    std::atomic<int> F읽어올대기시간설정{-1};
    std::atomic<bool> F멈춰{false};

    // Handlers and the address are written on the caller's thread and read on this one.
    mutable std::mutex 설정잠금_;
    TMy통신Event F메인이벤트;
    TMy통신Event F이벤트;
    TMy통신Event F이벤트1;
    TMy통신Event F이벤트2;
    TMy통신Event F이벤트3;
    QString F접속아이피;

    // Where the pass stands, for the log line of a failure. This thread only.
    QString 단계_;
    // The receive list is over its cap and dropping frames; logged once per overflow.
    bool 넘침_ = false; // this thread only

    std::thread 쓰레드_;
    bool 시작됨_ = false; // owner's thread only
    std::atomic<bool> 종료요청_{false};

    mutable std::mutex 도착잠금_;
    std::condition_variable 도착신호_;
    quint64 도착횟수_ = 0;
};

// The thread's frame read: bytes up to the terminator "<End>", looked for from the 7th byte on,
// returned without it and positioned at the start. Throws on a read failure and when the frame
// outgrows kMaxFrameLength. Exposed so the benchmark can measure it.
std::unique_ptr<TStringStream> 프레임읽기(TcpClient& 클라이언트);

// Queues a compressed request frame (code, then body when not empty). Any thread; every
// failure is swallowed and nothing is queued.
void 요청보내기(const QString& 코드, const QString& 본문, T통신쓰레드* 쓰레드);

// Waits on the main thread, processing its events, up to 3000 ms for a frame with this code and
// takes the newest such frame; the older ones are freed. With 압축풀기 the frame comes back
// decompressed and at its start, otherwise as received, just after its code. Null when none
// came.
std::unique_ptr<TStringStream> 응답받기(const QString& 코드, T통신쓰레드* 쓰레드, bool 압축풀기);
