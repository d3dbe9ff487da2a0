#include "update/이어받기.h"

#include "link/압축파일명.h"
#include "platform/error.h"
#include "update/업데이트폴더.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record is three short lines; anything longer is not one.
constexpr qsizetype kMaxRecord = 1024;
constexpr qsizetype kMaxVersion = 64;

QByteArray 원래이름(const QString& path) {
    return QFile::encodeName(path);
}

bool 모두쓰기(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool 제어문자있음(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.isNonCharacter()) {
            return true;
        }
    }
    return false;
}

} // namespace

void 받던기록쓰기(const QString& 폴더, const 받던기록& 기록) {
    const QString path = 폴더 + 받던기록이름;
    const QString temp = path + QStringLiteral(".new");
    const QByteArray text = QStringLiteral("name=%1\nsize=%2\nversion=%3\n")
                                .arg(기록.압축파일명)
                                .arg(기록.크기)
                                .arg(기록.버젼)
                                .toUtf8();
    // A temporary file some earlier run left (it was killed between writing and renaming)
    // goes first; O_EXCL then makes sure the file written is the one just made.
    ::unlink(원래이름(temp).constData());
    const int fd = ::open(원래이름(temp).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(temp, systemError(errno)));
    }
    const bool written = 모두쓰기(fd, text) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!written || ::rename(원래이름(temp).constData(), 원래이름(path).constData()) != 0) {
        const int why = written ? errno : err;
        ::unlink(원래이름(temp).constData());
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(why)));
    }
    // The rename itself lasts once the folder is synced.
    const int dir = ::open(원래이름(폴더).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::optional<받던기록> 받던기록읽기(const QString& 폴더) {
    const int fd = ::open(원래이름(폴더 + 받던기록이름).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size > 0 && st.st_size <= kMaxRecord) {
        bytes.resize(kMaxRecord + 1);
        const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(n > 0 ? qsizetype(n) : 0);
    }
    ::close(fd);
    if (bytes.isEmpty() || bytes.size() > kMaxRecord || !bytes.endsWith('\n')) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) { // not UTF-8
        return std::nullopt;
    }
    const QStringList lines = text.chopped(1).split(u'\n');
    const QStringList keys{QStringLiteral("name="), QStringLiteral("size="),
                           QStringLiteral("version=")};
    if (lines.size() != keys.size()) {
        return std::nullopt;
    }
    QStringList values;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!lines[i].startsWith(keys[i])) {
            return std::nullopt;
        }
        values << lines[i].mid(keys[i].size());
    }
    받던기록 기록;
    기록.압축파일명 = values[0];
    try {
        압축파일명확인(기록.압축파일명);
    } catch (const DorvanError&) {
        return std::nullopt;
    }
    const QString& size = values[1];
    if (size.isEmpty() || size.size() > 18 ||
        !std::all_of(size.begin(), size.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    기록.크기 = size.toLongLong();
    기록.버젼 = values[2];
    if (기록.크기 <= 0 || 기록.버젼.isEmpty() || 기록.버젼.size() > kMaxVersion ||
        제어문자있음(기록.버젼)) {
        return std::nullopt;
    }
    return 기록;
}

bool 받던기록지우기(const QString& 폴더) {
    const QByteArray path = 원래이름(폴더 + 받던기록이름);
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}
