#include "update/업데이트폴더.h"

#include "platform/error.h"
#include "update/이어받기.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString 압축파일이름 = QStringLiteral("archive.zip");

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
    const QString path = 경로_ + 압축파일이름;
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
    const QString archive = 경로_ + 압축파일이름;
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
    const QString path = 경로_ + 압축파일이름;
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

void 업데이트폴더::옮겨넣기(const QStringList& 지킬이름) {
    const QDir staging(풀폴더());
    struct 옮길것 {
        QString 원본;
        QString 대상;
    };
    std::vector<옮길것> files;
    QStringList folders;
    QDirIterator it(풀폴더(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = staging.relativeFilePath(from);
        const QString top = rel.section(u'/', 0, 0);
        for (const QString& name : 지킬이름) {
            if (top.compare(name, Qt::CaseInsensitive) == 0) {
                throw DorvanError(
                    QStringLiteral("The archive entry \"%1\" would replace the launcher's own %2")
                        .arg(rel, name));
            }
        }
        const QString to = 실행경로_ + rel;
        struct stat in {};
        if (!살펴보기(from, in)) {
            throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(from, systemError(errno)));
        }
        struct stat there {};
        const bool exists = 살펴보기(to, there);
        if (S_ISDIR(in.st_mode)) {
            if (exists && !S_ISDIR(there.st_mode)) {
                throw DorvanError(QStringLiteral("%1 is in the way of the folder %2: it is not a "
                                                 "folder")
                                      .arg(to, rel));
            }
            folders << rel;
        } else if (S_ISREG(in.st_mode)) {
            if (exists && S_ISDIR(there.st_mode)) {
                throw DorvanError(
                    QStringLiteral("The folder %1 is in the way of the file %2").arg(to, rel));
            }
            files.push_back({from, to});
        } else {
            throw DorvanError(QStringLiteral("%1 is not a file or a folder").arg(rel));
        }
        // A folder on the way that is a symbolic link would carry the file wherever it points.
        QString at = 실행경로_.chopped(1);
        const QStringList parts = rel.split(u'/');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            at += u'/' + parts[i];
            struct stat st {};
            if (살펴보기(at, st) && S_ISLNK(st.st_mode)) {
                throw DorvanError(
                    QStringLiteral("%1 would pass through the symbolic link %2").arg(rel, at));
            }
        }
    }
    // Parents come before their children in the iteration's order only by chance: make them
    // shortest first.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() < b.size(); });
    for (const QString& rel : folders) {
        const QString to = 실행경로_ + rel;
        if (::mkdir(원래이름(to).constData(), 0755) != 0 && errno != EEXIST) {
            throw DorvanError(
                QStringLiteral("Cannot make the folder %1: %2").arg(to, systemError(errno)));
        }
    }
    for (const 옮길것& f : files) {
        if (::rename(원래이름(f.원본).constData(), 원래이름(f.대상).constData()) != 0) {
            throw DorvanError(
                QStringLiteral("Cannot put %1 in place: %2").arg(f.대상, systemError(errno)));
        }
    }
}

bool 업데이트폴더::치우기(bool 받던것남기기) {
    압축파일_.reset();
    bool 다지움 = true;
    const QString archive = 경로_ + 압축파일이름;
    struct stat st {};
    if (!받던것남기기 && ((살펴보기(archive, st) && ::unlink(원래이름(archive).constData()) != 0) ||
                          !받던기록지우기(경로_))) {
        다지움 = false;
    }
    if (살펴보기(풀폴더(), st)) {
        // Links inside are removed, never followed.
        if (S_ISDIR(st.st_mode) ? !QDir(풀폴더()).removeRecursively()
                                : ::unlink(원래이름(풀폴더()).constData()) != 0) {
            다지움 = false;
        }
    }
    return 다지움;
}
