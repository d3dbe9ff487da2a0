#include "update/업데이트폴더.h"

#include "platform/error.h"
#include "update/설치일지.h"
#include "update/이어받기.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString 받는파일이름 = QStringLiteral("archive.zip");

QByteArray 원래이름(const QString& path) {
    return QFile::encodeName(path);
}

// The entry at `path` itself, links not followed; false when there is none.
bool 살펴보기(const QString& path, struct stat& st) {
    return ::lstat(원래이름(path).constData(), &st) == 0;
}

} // namespace

업데이트폴더::업데이트폴더(const QString& 실행경로)
    : 실행경로_(실행경로), 경로_(실행경로 + 업데이트폴더이름 + u'/') {}

업데이트폴더::~업데이트폴더() {
    압축파일_.reset();
}

void 업데이트폴더::준비() {
    const QString folder = 경로_.chopped(1);
    if (::mkdir(원래이름(folder).constData(), 0700) != 0 && errno != EEXIST) {
        throw DorvanError(
            QStringLiteral("Cannot make the folder %1: %2").arg(folder, systemError(errno)));
    }
    struct stat st {};
    if (!살펴보기(folder, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        throw DorvanError(
            QStringLiteral("%1 is not a folder of this user's; it is left as it is").arg(folder));
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(원래이름(folder).constData(), 0700) != 0) {
        throw DorvanError(
            QStringLiteral("Cannot make %1 private: %2").arg(folder, systemError(errno)));
    }
    if (!치우기(true)) {
        throw DorvanError(
            QStringLiteral("What an earlier update left in %1 cannot be removed").arg(folder));
    }
}

QFile* 업데이트폴더::받던압축파일열기() {
    압축파일_.reset();
    const QString path = 경로_ + 받는파일이름;
    const int fd = ::open(원래이름(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    auto file = std::make_unique<QFile>(path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    압축파일_ = std::move(file);
    return 압축파일_.get();
}

void 업데이트폴더::받던것지우기() {
    압축파일_.reset();
    const QString archive = 경로_ + 받는파일이름;
    struct stat st {};
    if (살펴보기(archive, st) && ::unlink(원래이름(archive).constData()) != 0) {
        throw DorvanError(QStringLiteral("Cannot remove %1: %2").arg(archive, systemError(errno)));
    }
    if (!받던기록지우기(경로_)) {
        throw DorvanError(QStringLiteral("Cannot remove %1").arg(경로_ + 받던기록이름));
    }
}

QFile& 업데이트폴더::압축파일만들기() {
    압축파일_.reset();
    const QString path = 경로_ + 받는파일이름;
    const int fd = ::open(원래이름(path).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()));
    }
    압축파일_ = std::move(file);
    return *압축파일_;
}

void 업데이트폴더::풀폴더만들기() {
    if (::mkdir(원래이름(풀폴더()).constData(), 0700) != 0) {
        throw DorvanError(
            QStringLiteral("Cannot make the folder %1: %2").arg(풀폴더(), systemError(errno)));
    }
}

bool 업데이트폴더::치우기(bool 받던것남기기) {
    압축파일_.reset();
    bool 다지움 = true;
    const QString archive = 경로_ + 받는파일이름;
    struct stat st {};
    if (!받던것남기기 && ((살펴보기(archive, st) && ::unlink(원래이름(archive).constData()) != 0) ||
                          !받던기록지우기(경로_))) {
        다지움 = false;
    }
    const 설치일지 일지(실행경로_, 경로_, {});
    if (일지.남아있다()) {
        return false;
    }
    for (const QString& folder : {풀폴더(), 일지.백업폴더()}) {
        if (살펴보기(folder, st)) {
            // Links inside are removed, never followed.
            if (S_ISDIR(st.st_mode) ? !QDir(folder).removeRecursively()
                                    : ::unlink(원래이름(folder).constData()) != 0) {
                다지움 = false;
            }
        }
    }
    return 다지움;
}
