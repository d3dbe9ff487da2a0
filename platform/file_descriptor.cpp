/*
 * Opens, makes, reads and writes plain files through POSIX descriptors, each opened or duplicated
 * close-on-exec. Opens pass O_NOFOLLOW, so a link at the path fails instead of being followed, and
 * an fstat then refuses anything that is no plain file. FileDescriptor results close themselves;
 * the bare-int calls leave closing to the caller.
 */
#include "platform/file_descriptor.h"

#include "platform/error.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileDescriptor::close() noexcept {
    // The field becomes -1 before the close, so a second close or the destructor afterwards closes
    // nothing, whether or not this close failed.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

FileDescriptor openPlainFile(const QString& path) {
    FileDescriptor file(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        if (errno == ELOOP) {
            throw DorvanError(QStringLiteral("%1 is not a plain file").arg(path));
        }
        throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
    }
    struct stat st {};
    // Throwing here closes the descriptor through the destructor of `file`.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw DorvanError(QStringLiteral("%1 is not a plain file").arg(path));
    }
    return file;
}

FileDescriptor createScratchFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor file(
        ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen()) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
    }
    ::unlink(native.constData());
    return file;
}

FileFacts fileFacts(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return {};
    }
    return {qint64(st.st_size), int(st.st_mode & 0777)};
}

int readBlocks(int fd, qsizetype blockSize, const std::function<void(QByteArrayView)>& take) {
    QByteArray buffer(blockSize, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        // pread at an explicit offset leaves the descriptor's position alone. With blockSize
        // 262144 a 614400-byte file arrives as 262144, 262144 and 90112 bytes, then n is 0.
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        take(QByteArrayView(buffer.constData(), qsizetype(n)));
        offset += n;
    }
}

int currentUmask() {
    // /proc/self/status names it (Linux 4.7 and later).
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // mid(6) skips "Umask:"; the rest, trimmed, parses in base 8, so "0022" gives 022.
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok) {
                    return mask;
                }
            }
        }
    }
    return 022;
}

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
        // A write that takes nothing would loop forever, so it fails as ENOSPC to give the caller
        // an errno; a partial write only advances data and size for the next round.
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

int permissionBitsWhenMade(int mode) {
    // Read once, on the first call; a later change of the umask goes unseen.
    static const int mask = currentUmask();
    // For mode 0666 and umask 022: 0666 & ~022 gives 0644.
    return mode & 0777 & ~mask;
}
