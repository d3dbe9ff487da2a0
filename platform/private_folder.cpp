/*
 * POSIX side of PrivateFolder. prepare makes the folder with mode 0700 or takes an existing one
 * after checking it. createFile, openFile and readFile reach files by name with O_NOFOLLOW, and
 * the ownership and type checks run on the open descriptor. So the file that is checked is the one
 * that is used. adopt hands each descriptor to a QFile that closes it. On success a descriptor
 * belongs to the QFile; on failure it is closed before null is returned.
 */
#include "platform/private_folder.h"

#include "platform/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// A descriptor of a plain file of this user's at path, or -1. O_NONBLOCK: a pipe planted under
// the name must not hang the open; it is refused below all the same.
int openOwn(const QString& path, int flags) {
    const int fd =
        ::open(nativePath(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // fstat checks the descriptor already open, not whatever the name may point to a moment later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Hands fd to a QFile that closes it; null (and fd closed) when Qt will not take it.
std::unique_ptr<QFile> adopt(int fd, const QString& path, QString* error = nullptr) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        if (error) {
            *error = file->errorString();
        }
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace

PrivateFolder::PrivateFolder(const QString& path)
    : path_(path.endsWith(u'/') ? path : path + u'/') {}

void PrivateFolder::prepare() const {
    // The '/' is dropped because a trailing slash would make lstat follow a link to the folder it
    // names.
    const QString folder = path_.chopped(1);
    const QByteArray native = nativePath(folder);
    // EEXIST is tolerated because an existing entry is checked below; the process umask can narrow
    // mkdir's 0700 further.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw DorvanError(
            QStringLiteral("Cannot make the folder %1: %2").arg(folder, systemError(errno)));
    }
    struct stat st {};
    // lstat makes a link to a folder fail here, even a link to this user's own folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        throw DorvanError(
            QStringLiteral("%1 is not a folder of this user's; it is left as it is").arg(folder));
    }
    // Only the 0777 bits are compared, and chmod runs only when they differ: 0755 becomes 0700,
    // while 0700 is left alone.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw DorvanError(
            QStringLiteral("Cannot make %1 private: %2").arg(folder, systemError(errno)));
    }
}

bool PrivateFolder::isOwn() const {
    struct stat st {};
    return ::lstat(nativePath(path_.chopped(1)).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

std::unique_ptr<QFile> PrivateFolder::createFile(const QString& name) const {
    const QString path = filePath(name);
    // O_CREAT with O_EXCL fails on any existing entry, a dangling link included, so no file is
    // ever created through a link.
    const int fd = ::open(nativePath(path).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
    }
    QString error;
    std::unique_ptr<QFile> file = adopt(fd, path, &error);
    if (!file) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
    return file;
}

std::unique_ptr<QFile> PrivateFolder::openFile(const QString& name) const {
    const int fd = openOwn(filePath(name), O_RDWR);
    return fd < 0 ? nullptr : adopt(fd, filePath(name));
}

std::optional<QByteArray> PrivateFolder::readFile(const QString& name, qint64 maxBytes) const {
    const int fd = openOwn(filePath(name), O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    // Read to the end, whatever the size said: a file that grew past the limit since is
    // refused as well.
    QByteArray bytes;
    char chunk[16 * 1024];
    bool failed = false;
    for (;;) {
        // Reads in 16 KiB chunks until end of file.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried, not treated as failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file and success; a negative count is an error.
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        // The limit is checked before appending. With maxBytes 20000, the second 16384-byte chunk
        // makes 32768 and the read is refused; a file of exactly maxBytes passes.
        if (bytes.size() + n > maxBytes) {
            failed = true;
            break;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}
