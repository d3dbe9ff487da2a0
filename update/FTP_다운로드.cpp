// The update download: fetch the archive the server named from the update FTP server, check its
// publisher's signature, unpack it beside the executable and delete it, with each stage shown
// on the login window's progress bar.

#include "app/로그인_데이타모듈.h"
#include "app/설정파일.h"
#include "platform/dialogs.h"
#include "platform/ftp_client.h"
#include "platform/minisign.h"
#include "platform/zip_extractor.h"
#include "ui/Dorvan_로그인.h"
#include "ui/status_progress_bar.h"
#include "update/서명확인.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QString 서명확장자 = QStringLiteral(".minisig");

const QString 압축오류안내 =
    QStringLiteral("압축화일에 문제가 발생하였습니다.") + QChar(13) +
    QStringLiteral("다시 다운로드하신후 작업해 주십시요") + QChar(13) +
    QStringLiteral("계속 문제가 생기면 본지점 또는 본사로 연락해 주십시요.");

} // namespace

void TForm5::상태표시(const QString& 글) {
    진행바_파일다운로드->setStatusText(글);
    repaint();
}

// The transfer and the unpacking block the main thread; these handlers repaint the window at
// once so that the bar still moves. A transfer reports thousands of times, most of which leave
// the bar as it was drawn: only a change that shows is painted.
void TForm5::IdFTP1WorkBegin(qint64 AWorkCountMax) {
    if (AWorkCountMax > 0) {
        진행바_파일다운로드->setMaximum64(AWorkCountMax);
    }
    repaint();
}

void TForm5::IdFTP1Work(qint64 AWorkCount) {
    const int 그려진칸 = 진행바_파일다운로드->value();
    진행바_파일다운로드->setPosition64(AWorkCount);
    if (진행바_파일다운로드->value() != 그려진칸) {
        repaint();
    }
}

void TForm5::AbUnZipper1ArchiveProgress(int Progress) {
    진행바_파일다운로드->setPosition64(Progress);
    repaint();
}

bool TForm5::FTP_DownLoad(const QString& File_Name) {
    // The account and the address are read where they are used, so an edited settings file
    // counts at the next update. A missing account ends here, like an unreachable server.
    const 업데이트서버설정 서버 = 업데이트서버설정읽기(실행경로);
    IdFTP1->setHost(서버.호스트);
    IdFTP1->setPort(서버.포트);
    IdFTP1->setUsername(서버.사용자);
    IdFTP1->setPassword(서버.암호);

    if (IdFTP1->connected()) {
        IdFTP1->quit();
    }
    // An unreachable server or a refused login leaves here as an error for the caller.
    IdFTP1->connect();
    if (!IdFTP1->connected()) {
        return false;
    }

    const QString 압축파일 = 실행경로 + File_Name;
    const QString 서명파일 = 압축파일 + 서명확장자;
    std::optional<minisign::FileHash> 받은해시;
    try {
        진행바_파일다운로드->setVisible(true);
        상태표시(File_Name + QStringLiteral(" 다운로드중"));
        QFile::remove(압축파일); // a file that cannot be deleted is unpacked as it is
        QFile::remove(서명파일);
        진행바_파일다운로드->setMaximum64(IdFTP1->size(File_Name));
        IdFTP1->disconnect();
        IdFTP1->connect();
        IdFTP1->setBinary();
        if (!QFileInfo::exists(압축파일)) {
            // The signature check needs the archive's hash: taken on the way in, it costs no
            // second reading of the file, and on a thread of its own it does not slow the
            // transfer down.
            auto 해시 = std::make_unique<minisign::BackgroundPrehasher>();
            IdFTP1->onData = [&해시](const char* data, qint64 size) {
                해시->update(QByteArrayView(data, size));
            };
            try {
                IdFTP1->get(File_Name, 압축파일, true, false);
            } catch (...) {
                IdFTP1->onData = nullptr;
                throw;
            }
            IdFTP1->onData = nullptr;
            받은해시 = 해시->result();
        }
    } catch (const std::exception&) {
        상태표시(File_Name + QStringLiteral(" 다운 로드중 에러 발생"));
        return false;
    }
    // The signature travels beside the archive. When the server has none the check below
    // refuses the archive, which is what a missing signature means. Its few bytes do not move
    // the bar.
    auto 시작처리 = std::exchange(IdFTP1->onWorkBegin, nullptr);
    auto 진행처리 = std::exchange(IdFTP1->onWork, nullptr);
    try {
        IdFTP1->get(File_Name + 서명확장자, 서명파일, true, false);
    } catch (const std::exception&) {
        QFile::remove(서명파일);
    }
    IdFTP1->onWorkBegin = std::move(시작처리);
    IdFTP1->onWork = std::move(진행처리);
    IdFTP1->quit();

    // Nothing that the publisher did not sign for this version and this name is unpacked.
    try {
        업데이트서명확인(압축파일, 서명파일, 업데이트공개키읽기(실행경로), 서버버젼, File_Name,
                         받은해시);
    } catch (const std::exception&) {
        QFile::remove(압축파일);
        QFile::remove(서명파일);
        상태표시(File_Name + QStringLiteral(" 서명 확인 실패"));
        return false;
    }
    QFile::remove(서명파일);

    상태표시(QStringLiteral("다운 로드 완료 - 압축을 푸는중..."));
    // The unpack reports a percentage: the bar counts to 100 while it runs, not to the byte
    // count of the transfer.
    진행바_파일다운로드->setMaximum64(100);
    진행바_파일다운로드->setPosition64(0);
    try {
        AbUnZipper1->setBaseDirectory(실행경로.chopped(1));
        AbUnZipper1->open(압축파일);
        AbUnZipper1->extractAll();
        AbUnZipper1->close();
    } catch (const std::exception&) {
        AbUnZipper1->close();
        QFile::remove(압축파일);
        dialogs().plainBox(압축오류안내);
        상태표시(QStringLiteral("압축화일에 문제가 발생"));
        return false;
    }

    if (QFile::remove(압축파일)) {
        상태표시(QStringLiteral("작업 완료"));
    } else {
        상태표시(실행경로 + File_Name + QStringLiteral(" 삭제안됨"));
    }
    return true;
}
