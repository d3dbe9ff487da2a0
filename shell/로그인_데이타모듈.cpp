#include "shell/로그인_데이타모듈.h"

#include "account/로그인.h"
#include "account/조회.h"
#include "link/압축파일명.h"
#include "link/통신관련_쓰레드.h"
#include "platform/daily_log.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/exe_dir.h"
#include "platform/tcp_client.h"
#include "shell/설정파일.h"

QString 현재아이디;
QString 현재암호;
QString 로컬버젼;
QString 서버버젼;
QString 서버파일명;
QString 실행경로;
T통신쓰레드* 통신쓰레드 = nullptr;
TLDM* LDM = nullptr;

TLDM::TLDM(quint16 포트) : 포트_(포트) {
    LDM = this;
    try {
        DataModuleCreate();
    } catch (const std::exception& e) {
        dialogs().applicationError(errorText(e));
    }
}

TLDM::~TLDM() {
    try {
        DataModuleDestroy();
    } catch (const std::exception& e) {
        dialogs().applicationError(errorText(e));
    }
    if (LDM == this) {
        LDM = nullptr;
    }
}

void TLDM::DataModuleCreate() {
    실행경로 = executableDirectory();
    // The recorded version is read even when the start stops on the settings: the close that
    // follows writes it back through Save_INI, and must write back what was there.
    QString 호스트;
    try {
        호스트 = 서버호스트읽기(실행경로);
    } catch (const DorvanError&) {
        Load_INI();
        throw;
    }
    Load_INI();
    const 서버TLS설정 tls = 서버TLS설정읽기(실행경로);

    쓰레드_ = std::make_unique<T통신쓰레드>();
    통신쓰레드 = 쓰레드_.get();
    통신쓰레드->TCPClient()->setHost(호스트);
    통신쓰레드->TCPClient()->setPort(포트_);
    // The name the certificate must carry is the one in the settings, even after the thread
    // connects to an address it resolved.
    통신쓰레드->TCPClient()->setTls({tls.사용, tls.핀, 호스트});
    // The first connect runs here, on the main thread, while the thread is still suspended;
    // if it fails the thread is never started and every transaction of this run times out.
    try {
        통신쓰레드->TCPClient()->connect();
    } catch (const std::exception& e) {
        // The box and the communication log say where the launcher tried to go: a user can
        // tell a wrong setting from a server that is down, and the log keeps it after the box.
        const QString 글 = QStringLiteral("Cannot connect to %1 port %2: %3")
                               .arg(보일이름(호스트))
                               .arg(포트_)
                               .arg(errorText(e));
        appendDailyLog(실행경로, QStringLiteral("SMS"),
                       QStringLiteral("TLDM.DataModuleCreate : ") + 글);
        throw DorvanError(글);
    }
    통신쓰레드->Resume();
}

void TLDM::DataModuleDestroy() {
    if (!쓰레드_) {
        return;
    }
    쓰레드_->Terminate();
    if (쓰레드_->resumed()) {
        쓰레드_->WaitFor();
    }
    // The destructor ends a thread that never ran and frees the client and every frame.
    통신쓰레드 = nullptr;
    쓰레드_.reset();
}

bool TLDM::로그인() {
    return 로그인요청(통신쓰레드, 현재아이디, 현재암호);
}

// A query left unanswered keeps what the server said last.
QString TLDM::버젼확인() {
    const std::optional<버젼정보> 정보 = 버젼조회(통신쓰레드);
    if (!정보) {
        return {};
    }
    서버버젼 = 정보->버젼;
    서버파일명 = 정보->압축파일명;
    return 서버버젼;
}

// Without an answer the computer's own clock stands in, in local time.
QDateTime TLDM::오늘날짜() {
    return 서버날짜조회(통신쓰레드).value_or(QDateTime::currentDateTime());
}

// The path is built anew from the executable on every call, never from the working directory.
void TLDM::Load_INI() {
    로컬버젼 = 로컬버젼읽기(executableDirectory());
}

void 로컬버젼기록(const QString& 버젼) {
    try {
        로컬버젼쓰기(executableDirectory(), 버젼);
    } catch (const NotSynced&) {
        로컬버젼 = 버젼;
        throw;
    }
    로컬버젼 = 버젼;
}

void TLDM::Save_INI() {
    로컬버젼쓰기(executableDirectory(), 로컬버젼);
}
