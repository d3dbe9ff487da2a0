/*
 * Keeps the launcher's private update folder under fixed names. It makes or reuses the folder,
 * creates or reopens the archive and the delta through PrivateFolder, and holds them open in
 * members until cleanup. 치우기 closes both files before deleting anything and returns the first path
 * it could not remove. 준비 runs 치우기 to clear what an earlier update left before a new transfer,
 * keeping only a cut archive and its record.
 */
#include "update/업데이트폴더.h"

#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/private_folder.h"
#include "update/설치일지.h"
#include "update/이어받기.h"

#include <QDir>

namespace {

const QString 받는파일이름 = QStringLiteral("archive.zip");
const QString 델타파일이름 = QStringLiteral("delta.zip");
// Where a patch waits while it is applied (델타적용).
const QString 패치파일이름 = QStringLiteral("delta.patch");

} // namespace

업데이트폴더::업데이트폴더(const QString& 실행경로)
    : 실행경로_(실행경로), 경로_(실행경로 + 업데이트폴더이름 + u'/') {}

업데이트폴더::~업데이트폴더() {
    압축파일_.reset();
    델타파일_.reset();
}

void 업데이트폴더::준비() {
    PrivateFolder(경로_).prepare();
    // Passing true keeps a cut transfer's part and record for the caller to continue or drop; any
    // other leftover that stays stops the update here.
    if (!치우기(true).isEmpty()) {
        throw DorvanError(QStringLiteral("What an earlier update left in %1 cannot be removed")
                              .arg(경로_.chopped(1)));
    }
}

QFile* 업데이트폴더::받던압축파일열기() {
    압축파일_.reset();
    압축파일_ = PrivateFolder(경로_).openFile(받는파일이름);
    return 압축파일_.get();
}

std::optional<QDateTime> 업데이트폴더::받던것시각() const {
    const PrivateFolder 폴더(경로_);
    if (!폴더.isOwn()) {
        return std::nullopt;
    }
    const std::unique_ptr<QFile> 파일 = 폴더.openFile(받는파일이름);
    if (!파일) {
        return std::nullopt;
    }
    return 파일->fileTime(QFileDevice::FileModificationTime);
}

void 업데이트폴더::받던것지우기() {
    압축파일_.reset();
    removeEntry(경로_ + 받는파일이름);
    if (!받던기록지우기(경로_)) {
        throw DorvanError(QStringLiteral("Cannot remove %1").arg(경로_ + 받던기록이름));
    }
}

QFile& 업데이트폴더::압축파일만들기() {
    압축파일_.reset();
    압축파일_ = PrivateFolder(경로_).createFile(받는파일이름);
    return *압축파일_;
}

QFile& 업데이트폴더::델타파일만들기() {
    델타파일_.reset();
    델타파일_ = PrivateFolder(경로_).createFile(델타파일이름);
    return *델타파일_;
}

void 업데이트폴더::풀폴더만들기() {
    makeFolder(풀폴더(), Access::OwnerOnly);
}

QString 업데이트폴더::치우기(bool 받던것남기기) {
    압축파일_.reset();
    델타파일_.reset();
    QString 남은것;
    const auto 지우기 = [&남은것](const QString& path) {
        // Every path is still tried after a failure, but only the first one that stayed is
        // reported.
        if (!tryRemoveEntry(path) && 남은것.isEmpty()) {
            남은것 = path;
        }
    };
    지우기(경로_ + 델타파일이름);
    지우기(경로_ + 패치파일이름);
    if (!받던것남기기) {
        지우기(경로_ + 받는파일이름);
        if (!받던기록지우기(경로_) && 남은것.isEmpty()) {
            남은것 = 경로_ + 받던기록이름;
        }
    }
    const 설치일지 일지(실행경로_, 경로_, {});
    // The journal's path is returned even when everything before it went, because staging and the
    // backups must stay to finish or roll back that install.
    if (일지.남아있다()) {
        return 일지.일지경로();
    }
    for (const QString& folder : {풀폴더(), 일지.백업폴더()}) {
        const EntryType type = entryType(folder);
        // Links inside are removed, never followed.
        if (type == EntryType::Folder) {
            if (!QDir(folder).removeRecursively() && 남은것.isEmpty()) {
                남은것 = folder;
            }
        } else {
            지우기(folder);
        }
    }
    return 남은것;
}
