// The login window's side of the update. The update unit decides and does the work (whether to
// update, the update itself, the viewer's start); the window only shows what it reports, as its
// status texts, its message box and its progress bar, and lets 취 소 cancel it.

#include "link/압축파일명.h"
#include "platform/dialogs.h"
#include "platform/ftp_client.h"
#include "platform/tick_count.h"
#include "platform/zip_extractor.h"
#include "shell/로그인_데이타모듈.h"
#include "shell/설정파일.h"
#include "ui/Dorvan_로그인.h"
#include "ui/status_progress_bar.h"
#include "update/뷰어실행.h"
#include "update/업데이트작업.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <utility>

namespace {

const QString 압축오류안내 =
    QStringLiteral("압축화일에 문제가 발생하였습니다.") + QChar(13) +
    QStringLiteral("다시 다운로드하신후 작업해 주십시요") + QChar(13) +
    QStringLiteral("계속 문제가 생기면 본지점 또는 본사로 연락해 주십시요.");

} // namespace

void TForm5::상태표시(const QString& 글) {
    진행바_파일다운로드->setStatusText(글);
    repaint();
}

// The transfer and the unpacking run on the main thread, so the bar must be painted from these
// handlers, not when the window next takes its events. The bar paints itself at once whenever a
// new position changes what it shows, and nothing else in the window changes meanwhile: the
// whole window is painted once as the transfer begins (its status text and bar have just
// appeared), not on every report. Painting all of it, skin and Korean text, some 800 times for
// a 100 MB transfer took about a third of the transfer's time.
void TForm5::IdFTP1WorkBegin(qint64 AWorkCountMax) {
    if (AWorkCountMax > 0) {
        진행바_파일다운로드->setMaximum64(AWorkCountMax);
    }
    repaint();
}

void TForm5::IdFTP1Work(qint64 AWorkCount) {
    진행바_파일다운로드->setPosition64(AWorkCount);
}

void TForm5::AbUnZipper1ArchiveProgress(int Progress) {
    진행바_파일다운로드->setPosition64(Progress);
}

bool TForm5::FTP_DownLoad(const QString& File_Name) {
    // The account, the address and the key are read where they are used, so an edited settings
    // file counts at the next update. A missing account ends here, like an unreachable server.
    업데이트설정 설정 = 업데이트설정읽기(실행경로);
    // `Ver` is recorded the moment the new viewer is wholly in place, not only when the window
    // closes: an install is finished by then, whatever stops the launcher next. The version held
    // in memory follows every write (an install that a stopped launcher left is finished here
    // too), so the close never writes back one that is no longer true.
    설정.버젼쓰기 = [](const QString& 버젼) { 로컬버젼기록(버젼); };
    설정.고유이름 = QStringList{QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    // The installed release's delta is tried first; the stand-in for "no `Ver`" names none.
    if (로컬버젼 != 기본로컬버젼) {
        설정.설치된버젼 = 로컬버젼;
    }

    업데이트작업 작업(설정, *IdFTP1, *AbUnZipper1);
    작업.받기시작 = [&] {
        진행바_파일다운로드->setVisible(true);
        상태표시(File_Name + QStringLiteral(" 다운로드중"));
    };
    작업.크기알림 = [this](qint64 크기) { 진행바_파일다운로드->setMaximum64(크기); };
    작업.풀기시작 = [this] {
        상태표시(QStringLiteral("다운 로드 완료 - 압축을 푸는중..."));
        // The unpack reports a percentage: the bar counts to 100 while it runs, not to the
        // byte count of the transfer.
        진행바_파일다운로드->setMaximum64(100);
        진행바_파일다운로드->setPosition64(0);
    };
    // The window takes its events while the update runs, so that 취 소 and the close box
    // cancel it.
    작업.계속 = [this] {
        QCoreApplication::processEvents();
        return !닫힘_;
    };

    QString 남은것;
    try {
        남은것 = 작업.실행(File_Name, 서버버젼);
    } catch (const 업데이트실패& 실패) {
        switch (실패.단계()) {
        case 업데이트단계::이름확인:
            상태표시(보일이름(File_Name) + QStringLiteral(" 잘못된 파일명"));
            break;
        case 업데이트단계::버젼확인:
            상태표시(보일이름(서버버젼) + QStringLiteral(" 잘못된 버젼"));
            break;
        case 업데이트단계::연결:
            // An unreachable server or a refused login leaves here as an error for the caller.
            throw DorvanError(실패.message());
        case 업데이트단계::받기:
            상태표시(File_Name + QStringLiteral(" 다운 로드중 에러 발생"));
            break;
        case 업데이트단계::공간:
            상태표시(File_Name + QStringLiteral(" 다운로드할 공간이 부족합니다"));
            break;
        case 업데이트단계::서명확인:
            상태표시(File_Name + QStringLiteral(" 서명 확인 실패"));
            break;
        case 업데이트단계::풀기:
            dialogs().plainBox(압축오류안내);
            상태표시(QStringLiteral("압축화일에 문제가 발생"));
            break;
        case 업데이트단계::취소:
            break;
        }
        return false;
    }
    버젼못씀_ = 작업.버젼기록오류();
    // The archive is never kept under the server's name beside the launcher: what was left
    // behind is in the private folder, and the status names it there.
    상태표시(남은것.isEmpty() ? QStringLiteral("작업 완료") : 남은것 + QStringLiteral(" 삭제안됨"));
    return true;
}

void TForm5::업데이트후실행() {
    LDM->Load_INI();
    LDM->버젼확인();
    // The version query processes window messages while it waits: the window may be gone.
    if (닫힘_) {
        return;
    }
    bool 받음 = false;
    switch (업데이트판단하기(실행경로, 로컬버젼, 서버버젼)) {
    case 업데이트판단::실행:
        break;
    case 업데이트판단::버젼없음:
        상태표시(QStringLiteral("버젼 정보를 받지 못했습니다"));
        return;
    case 업데이트판단::잘못된버젼:
        상태표시(보일이름(서버버젼) + QStringLiteral(" 잘못된 버젼"));
        return;
    case 업데이트판단::이전버젼:
        break;
    case 업데이트판단::뷰어없는이전버젼:
        상태표시(보일이름(서버버젼) + QStringLiteral(" 이전 버젼은 설치하지 않습니다"));
        return;
    case 업데이트판단::받기:
        버젼못씀_.clear();
        if (!FTP_DownLoad(서버파일명)) {
            return;
        }
        받음 = true;
        break;
    }
    뷰어띄우기(실행경로, 현재아이디, 현재암호, tickCount(), 받음);
    // The new viewer is in place and started; only its version could not be recorded. Said as
    // the close says it, and `Ver` stays old, so the next login fetches the release again.
    if (!버젼못씀_.isEmpty()) {
        dialogs().applicationError(std::exchange(버젼못씀_, QString()));
    }
    close();
}
