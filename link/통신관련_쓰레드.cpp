#include "link/통신관련_쓰레드.h"

#include "link/ServerUtil.h"
#include "link/ServerUtil_주소.h"
#include "link/프레임조립기.h"
#include "platform/codepage.h"
#include "platform/daily_log.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/exe_dir.h"
#include "platform/thread_name.h"
#include "platform/tick_count.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

namespace {

const QString k단계_시작 = QStringLiteral("통신쓰레드_처리 시작");
const QString k단계_읽기 = QStringLiteral("통신쓰레드_처리 ReadStream ");
const QString k단계_끝 = QStringLiteral("통신쓰레드_처리 끝");

// Idle waits of the loop: for incoming data while connected, while halted, while the channel
// is not open.
constexpr int kDataWaitMs = 100;
constexpr int kHaltedWaitMs = 10;
constexpr int kUnconnectedWaitMs = 1;

// How long 응답받기 waits for its reply.
constexpr quint32 kReplyWaitMs = 3000;

} // namespace

T통신쓰레드::T통신쓰레드()
    : 실행경로_(executableDirectory()), FTCPClient(std::make_unique<TcpClient>()) {
    FTCPClient->setConnectTimeout(3000);
    set읽어올대기시간설정(-1);
    F멈춰.store(false);
    // The lock exists before any thread of ours can ask for it.
    통신잠금();
}

T통신쓰레드::~T통신쓰레드() {
    Terminate();
    WaitFor();
    FTCPClient.reset();
    std::lock_guard lock(통신잠금());
    while (!읽어온스트림목록.empty()) {
        읽어온스트림목록.pop_back();
    }
    while (!전송할스트림목록.empty()) {
        전송할스트림목록.pop_back();
    }
}

std::recursive_mutex& T통신쓰레드::통신잠금() {
    // Initialised once even when two threads ask at the same moment.
    static std::recursive_mutex 잠금;
    return 잠금;
}

TcpClient* T통신쓰레드::TCPClient() const {
    if (시작됨_) {
        throw DorvanError(
            QStringLiteral("The TCP client belongs to the communication thread once it runs."));
    }
    return FTCPClient.get();
}

void T통신쓰레드::setTCPClient(std::unique_ptr<TcpClient> client) {
    if (!client) {
        throw DorvanError(QStringLiteral("The communication thread needs a TCP client."));
    }
    if (시작됨_) {
        // The thread would go on using the client it holds, after it has been freed.
        throw DorvanError(QStringLiteral(
            "The TCP client cannot be replaced once the communication thread runs."));
    }
    FTCPClient = std::move(client);
}

void T통신쓰레드::Resume() {
    if (시작됨_) {
        return;
    }
    시작됨_ = true;
    쓰레드_ = std::thread([this] { Execute(); });
}

void T통신쓰레드::Terminate() {
    종료요청_.store(true);
    // Without this a read that waits without limit for the rest of a frame would keep the
    // thread (and the program's exit) waiting for a peer that may never send it.
    if (FTCPClient) {
        FTCPClient->interrupt();
    }
}

void T통신쓰레드::WaitFor() {
    if (쓰레드_.joinable()) {
        쓰레드_.join();
    }
}

void T통신쓰레드::set읽어올대기시간설정(int ms) {
    F읽어올대기시간설정.store(ms);
    FTCPClient->setReadTimeout(ms);
}

void T통신쓰레드::set멈춰(bool 값) {
    F멈춰.store(값);
    전송알림(); // the idle wait ends, so the change shows at once
}

QString T통신쓰레드::접속아이피() const {
    std::lock_guard lock(설정잠금_);
    return F접속아이피;
}

void T통신쓰레드::set접속아이피(const QString& 호스트) {
    const QString 아이피 = 호스트아이피얻기(호스트);
    {
        std::lock_guard lock(설정잠금_);
        F접속아이피 = 아이피;
    }
    FTCPClient->setHost(아이피);
}

void T통신쓰레드::set메인이벤트(TMy통신Event 처리기) {
    std::lock_guard lock(설정잠금_);
    F메인이벤트 = std::move(처리기);
}
void T통신쓰레드::set이벤트(TMy통신Event 처리기) {
    std::lock_guard lock(설정잠금_);
    F이벤트 = std::move(처리기);
}
void T통신쓰레드::set이벤트1(TMy통신Event 처리기) {
    std::lock_guard lock(설정잠금_);
    F이벤트1 = std::move(처리기);
}
void T통신쓰레드::set이벤트2(TMy통신Event 처리기) {
    std::lock_guard lock(설정잠금_);
    F이벤트2 = std::move(처리기);
}
void T통신쓰레드::set이벤트3(TMy통신Event 처리기) {
    std::lock_guard lock(설정잠금_);
    F이벤트3 = std::move(처리기);
}

void T통신쓰레드::전송알림() {
    if (FTCPClient) {
        FTCPClient->wake();
    }
}

quint64 T통신쓰레드::도착횟수() const {
    std::lock_guard lock(도착잠금_);
    return 도착횟수_;
}

void T통신쓰레드::도착대기(quint64 본횟수, int ms) {
    std::unique_lock lock(도착잠금_);
    도착신호_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return 도착횟수_ != 본횟수; });
}

void T통신쓰레드::Execute() {
    setCurrentThreadName("통신쓰레드");
    FTCPClient->setReadTimeout(F읽어올대기시간설정.load());
    while (!Terminated()) {
        if (F멈춰.load()) {
            QThread::msleep(kHaltedWaitMs);
            continue;
        }
        try {
            처리();
        } catch (const std::exception& e) {
            오류처리(errorText(e));
        } catch (...) {
            오류처리(QStringLiteral("Unknown error"));
        }
    }
}

void T통신쓰레드::처리() {
    단계_ = k단계_시작;
    통신작업중.store(false);
    TcpClient& 클라이언트 = *FTCPClient;
    if (!클라이언트.connected()) {
        클라이언트.connect();
    }

    if (클라이언트.opened()) {
        // Written outside the lock: a slow socket must not hold up the main thread's queueing.
        스트림목록 묶음;
        {
            std::lock_guard lock(통신잠금());
            묶음.swap(전송할스트림목록);
        }
        for (std::unique_ptr<TStringStream>& 스트림 : 묶음) {
            스트림->seekToEnd();
            스트림->writeString(QStringLiteral("<End>"));
            스트림->seek(0);
            클라이언트.write(스트림->bytes());
            마지막전송시간.store(QDateTime::currentMSecsSinceEpoch());
            스트림.reset();
        }
    }

    if (클라이언트.opened()) {
        클라이언트.checkForDisconnect();
        if (클라이언트.inputBufferSize() > 0 || 클라이언트.checkForDataOnSource(kDataWaitMs)) {
            통신작업중.store(true);
            단계_ = k단계_읽기;
            std::unique_ptr<TStringStream> 스트림 = 프레임읽기(클라이언트);
            통신작업중.store(false);
            전달(std::move(스트림));
        }
    } else {
        QThread::msleep(kUnconnectedWaitMs);
    }
    단계_ = k단계_끝;
}

std::unique_ptr<TStringStream> 프레임읽기(TcpClient& 클라이언트) {
    // Whatever the socket has delivered is scanned at once; bytes after the terminator stay in
    // the client's buffer for the next frame.
    프레임조립기 조립(kMaxFrameLength);
    for (;;) {
        const QByteArrayView 받은것 = 클라이언트.buffered();
        if (받은것.isEmpty()) {
            클라이언트.readMore();
            continue;
        }
        클라이언트.skip(std::size_t(조립.담기(받은것)));
        if (조립.완성()) {
            return std::make_unique<TStringStream>(조립.꺼내기());
        }
    }
}

void T통신쓰레드::전달(std::unique_ptr<TStringStream> 스트림) {
    TMy통신Event 처리기들[5];
    {
        std::lock_guard lock(설정잠금_);
        처리기들[0] = F메인이벤트;
        처리기들[1] = F이벤트;
        처리기들[2] = F이벤트1;
        처리기들[3] = F이벤트2;
        처리기들[4] = F이벤트3;
    }
    bool 데이타사용여부 = true;
    for (const TMy통신Event& 처리기 : 처리기들) {
        if (!데이타사용여부) {
            break;
        }
        if (처리기) {
            데이타사용여부 = false;
            처리기(this, *스트림, 데이타사용여부);
        }
    }
    if (!데이타사용여부) {
        return; // consumed: freed here
    }
    보관(std::move(스트림));
    {
        std::lock_guard lock(도착잠금_);
        ++도착횟수_;
    }
    도착신호_.notify_all();
}

void T통신쓰레드::보관(std::unique_ptr<TStringStream> 스트림) {
    qsizetype 버린개수 = 0;
    qsizetype 개수 = 0;
    qsizetype 바이트 = 0;
    {
        std::lock_guard lock(통신잠금());
        스트림목록& 목록 = 읽어온스트림목록;
        목록.push_back(std::move(스트림));
        for (const auto& 프레임 : 목록) {
            바이트 += 프레임->size();
        }
        // The newest frame always stays: it is the likeliest to be someone's reply.
        while (목록.size() > 1 &&
               (qsizetype(목록.size()) > kMaxStoredFrames || 바이트 > kMaxStoredBytes)) {
            바이트 -= 목록.front()->size();
            목록.erase(목록.begin());
            ++버린개수;
        }
        개수 = qsizetype(목록.size());
    }
    if (버린개수 == 0) {
        넘침_ = false;
    } else if (!넘침_) {
        // Once per overflow: a server flooding us must not fill the disk with log lines too.
        넘침_ = true;
        SMS파일로그저장(
            QStringLiteral("통신쓰레드.읽어온스트림목록 = %1 frames, %2 bytes unclaimed : "
                           "the oldest frames are dropped until replies are taken")
                .arg(개수)
                .arg(바이트));
    }
}

void T통신쓰레드::오류처리(const QString& 메시지) {
    SMS파일로그저장(QStringLiteral("통신쓰레드.Execute = ") + 단계_ + QStringLiteral(" : ") +
                    메시지);
    try {
        FTCPClient->disconnect();
    } catch (...) {
    }
    try {
        FTCPClient->connect();
    } catch (...) {
    }
}

void T통신쓰레드::SMS파일로그저장(const QString& stLog) const {
    appendDailyLog(실행경로_, QStringLiteral("SMS"), stLog);
}

void 요청보내기(const QString& 코드, const QString& 본문, T통신쓰레드* 쓰레드) {
    if (쓰레드 == nullptr) {
        return;
    }
    try {
        auto 스트림 = std::make_unique<TStringStream>();
        스트림->writeString(코드);
        if (!본문.isEmpty()) {
            스트림->writeString(본문);
        }
        스트림압축(*스트림);
        {
            std::lock_guard lock(T통신쓰레드::통신잠금());
            쓰레드->전송할스트림목록.push_back(std::move(스트림));
        }
        쓰레드->전송알림();
    } catch (...) {
        // Nothing queued; the caller's wait for the reply runs into its time limit.
    }
}

namespace {

bool 코드일치(TStringStream& 스트림, const QString& 코드) {
    스트림.seek(0);
    return 스트림.readString(kCodeLength) == 코드;
}

} // namespace

std::unique_ptr<TStringStream> 응답받기(const QString& 코드, T통신쓰레드* 쓰레드, bool 압축풀기) {
    const quint32 시작 = tickCount();
    qsizetype 찾은위치 = -1;
    for (;;) {
        const quint64 본횟수 = 쓰레드 != nullptr ? 쓰레드->도착횟수() : 0;
        if (쓰레드 != nullptr) {
            std::lock_guard lock(T통신쓰레드::통신잠금());
            try {
                const 스트림목록& 목록 = 쓰레드->읽어온스트림목록;
                for (qsizetype i = 0; i < qsizetype(목록.size()); ++i) {
                    if (코드일치(*목록[size_t(i)], 코드)) {
                        찾은위치 = i; // the newest match wins
                    }
                }
            } catch (...) {
                // What the scan recorded so far stands.
            }
        }
        if (quint32(tickCount() - 시작) >= kReplyWaitMs) {
            break;
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents();
        }
        // Sleeps 1 ms, or less when a frame arrives meanwhile.
        if (쓰레드 != nullptr) {
            쓰레드->도착대기(본횟수, 1);
        } else {
            QThread::msleep(1);
        }
        if (찾은위치 >= 0) {
            break;
        }
    }
    if (찾은위치 < 0) {
        return nullptr;
    }

    std::unique_ptr<TStringStream> 결과;
    // Shown only once the lock is released: a message box runs an event loop, and the
    // communication thread must be able to store frames meanwhile.
    QStringList 메시지들;
    {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        스트림목록& 목록 = 쓰레드->읽어온스트림목록;
        const qsizetype 개수 = qsizetype(목록.size());
        // The newest frame with the code now in the list. Alone, that is the recorded frame or
        // a reply that came after the scan. After a nested exchange (run by an event processed
        // during the wait) took frames, the recorded index may name another frame or none, and
        // only a copy that arrived since then can still be ours.
        qsizetype 가져올위치 = -1;
        for (qsizetype i = 개수 - 1; i >= 0; --i) {
            if (코드일치(*목록[size_t(i)], 코드)) {
                가져올위치 = i;
                break;
            }
        }
        if (가져올위치 < 0 && 개수 > 0 && 찾은위치 == 개수) {
            메시지들 << QStringLiteral("if 찾았다 then - %1 - %2").arg(개수).arg(찾은위치);
        }
        if (가져올위치 >= 0) {
            결과 = std::move(목록[size_t(가져올위치)]);
            목록.erase(목록.begin() + 가져올위치);
            // Older copies of the reply (a request sent again) would only pile up.
            try {
                for (qsizetype i = 가져올위치 - 1; i >= 0; --i) {
                    if (코드일치(*목록[size_t(i)], 코드)) {
                        목록.erase(목록.begin() + i);
                    }
                }
            } catch (const std::exception& e) {
                메시지들 << QStringLiteral("for Idx - ") + errorText(e);
            }
        }
    }
    for (const QString& 메시지 : 메시지들) {
        dialogs().plainBox(메시지);
    }

    if (결과) {
        if (압축풀기) {
            스트림압축풀기(*결과);
        } else {
            결과->seek(kCodeLength);
        }
    }
    return 결과;
}
