#include "platform/file_descriptor.h"

#include "platform/error.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int duplicateDescriptor(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool rewindPlainFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool closeDescriptor(int fd) {
    return ::close(fd) == 0;
}

int openPlainFileForReading(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return -1;
        }
        if (errno == ELOOP) {
            throw DorvanError(QStringLiteral("%1 is not a plain file").arg(path));
        }
        throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DorvanError(QStringLiteral("%1 is not a plain file").arg(path));
    }
    return fd;
}

int createUnnamedFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::unlink(native.constData());
    }
    return fd;
}

qint64 descriptorSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

qint64 readSome(int fd, char* data, qint64 size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return qint64(n);
    }
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

std::optional<int> permissionBits(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return int(st.st_mode & 0777);
}

namespace {

// The process's umask, read without changing it (umask() would change it for every thread
// for a moment): /proc/self/status names it; without /proc, the usual 022.
int currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok) {
                    return mask;
                }
            }
        }
    }
    return 022;
}

} // namespace

int permissionBitsWhenMade(int mode) {
    static const int mask = currentUmask();
    return mode & 0777 & ~mask;
}
