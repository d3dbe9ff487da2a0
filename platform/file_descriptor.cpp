#include "platform/file_descriptor.h"

#include "platform/error.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileDescriptor::close() noexcept {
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
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok) {
                    return mask;
                }
            }
        }
    }
    return 022;
}
