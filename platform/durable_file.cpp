/*
 * Implements the file calls on a POSIX system. Each one passes the path, encoded for the file
 * system, to one or two system calls, and turns a failure into a DorvanError naming the path and
 * errno's text. replaceFile writes path + ".new" through writeAllAt, may fsync it, renames it over
 * the path, and then may sync the folder through syncFolder; a failure after the rename becomes
 * NotSynced. Two global test hooks, set by the ForTesting setters, can inject an errno before the
 * folder sync and before syncFileSystem.
 */
#include "platform/durable_file.h"

#include "platform/error.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

DorvanError failure(const QString& what, const QString& path, int err) {
    return DorvanError(QStringLiteral("%1 %2: %3").arg(what, path, systemError(err)));
}

// The folder that holds path ("." for a bare name).
QString folderOf(const QString& path) {
    // Examples: "/a/b.txt" gives "/a", "/b.txt" has its slash at 0 and gives "/", and "b.txt" has
    // none and gives ".".
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Empty until a test sets them, so the checks in replaceFile and syncFileSystem find nothing to
// call and inject no fault.
FolderSyncFault gFolderSyncFault;
FileSystemSyncFault gFileSystemSyncFault;

} // namespace

FolderSyncFault setFolderSyncFaultForTesting(FolderSyncFault fault) {
    // std::exchange installs the new hook and returns the old one, so a test can restore it; an
    // empty function turns injection off.
    return std::exchange(gFolderSyncFault, std::move(fault));
}

FileSystemSyncFault setFileSystemSyncFaultForTesting(FileSystemSyncFault fault) {
    return std::exchange(gFileSystemSyncFault, std::move(fault));
}

bool writeAllAt(int fd, const char* data, size_t size, qint64 offset) {
    while (size > 0) {
        // pwrite writes at the offset without moving the file position; after a short write the
        // loop moves data, size and offset on by n and writes the rest.
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes no bytes makes no progress; ENOSPC gives the caller a reason to
            // report instead of looping forever.
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

EntryType entryType(const QString& path) {
    struct stat st {};
    // lstat reports a link itself, so a link comes out as Other; any failure, missing or
    // forbidden, reads as None.
    if (::lstat(nativePath(path).constData(), &st) != 0) {
        return EntryType::None;
    }
    if (S_ISREG(st.st_mode)) {
        return EntryType::File;
    }
    return S_ISDIR(st.st_mode) ? EntryType::Folder : EntryType::Other;
}

void replaceFileDurably(const QString& path, const QByteArray& bytes, Access access) {
    replaceFile(path, bytes, access, Lasting::ThroughPowerCut);
}

void replaceFile(const QString& path, const QByteArray& bytes, Access access, Lasting lasting) {
    // ThroughCrash skips the file's fsync and the folder sync; the rename alone still leaves the
    // old file or the new one whole.
    const bool sync = lasting == Lasting::ThroughPowerCut;
    const QByteArray target = nativePath(path);
    const QByteArray temp = target + ".new";
    mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
    struct stat old {};
    // Only a plain file lends its mode; a link, folder or nothing at path leaves the new file with
    // access's mode, less the umask.
    const bool keepMode = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // O_EXCL makes sure the file written is the one just made, not one planted under the
    // temporary name.
    ::unlink(temp.constData());
    // With O_EXCL the open fails with EEXIST if anything appeared under the temporary name after
    // the unlink.
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        throw failure(QStringLiteral("Cannot write"), path, errno);
    }
    // The umask does not apply to a kept mode: the file stays as its owner set it.
    bool written = (!keepMode || ::fchmod(fd, old.st_mode & 07777) == 0) &&
                   writeAllAt(fd, bytes.constData(), size_t(bytes.size()), 0) &&
                   (!sync || ::fsync(fd) == 0);
    // Saved before close can change errno; the short-circuit chain stops at the first failing
    // step, so this is that step's error.
    int err = errno;
    // A close failure counts only when everything before it succeeded, so the first error is the
    // one reported.
    if (::close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (written && ::rename(temp.constData(), target.constData()) != 0) {
        written = false;
        err = errno;
    }
    // On any failure the temporary file goes and the old file at path is untouched.
    if (!written) {
        ::unlink(temp.constData());
        throw failure(QStringLiteral("Cannot write"), path, err);
    }
    if (!sync) {
        return;
    }
    // The new file is in place from here on: what fails now is only its lasting.
    try {
        // The injected errno is thrown as a DorvanError, so the catch below turns it into
        // NotSynced like a real folder sync failure.
        if (const int injected = gFolderSyncFault ? gFolderSyncFault(path) : 0) {
            throw failure(QStringLiteral("Cannot sync"), folderOf(path), injected);
        }
        syncFolder(folderOf(path));
    } catch (const DorvanError& e) {
        throw NotSynced(QStringLiteral("Wrote %1, but a power cut may still undo it: %2")
                            .arg(path, e.message()));
    }
}

void makeFolder(const QString& path, Access access) {
    if (::mkdir(nativePath(path).constData(), access == Access::OwnerOnly ? 0700 : 0755) != 0) {
        throw failure(QStringLiteral("Cannot make the folder"), path, errno);
    }
}

void makeFolderIfMissing(const QString& path, Access access) {
    // EEXIST passes whatever kind of entry is there, a file or link included.
    if (::mkdir(nativePath(path).constData(), access == Access::OwnerOnly ? 0700 : 0755) != 0 &&
        errno != EEXIST) {
        throw failure(QStringLiteral("Cannot make the folder"), path, errno);
    }
}

void moveEntry(const QString& from, const QString& to) {
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        throw DorvanError(
            QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, systemError(errno)));
    }
}

void removeEntry(const QString& path) {
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT) {
        throw failure(QStringLiteral("Cannot remove"), path, errno);
    }
}

bool tryRemoveEntry(const QString& path) noexcept {
    return ::unlink(nativePath(path).constData()) == 0 || errno == ENOENT;
}

bool removeEmptyFolder(const QString& path) noexcept {
    return ::rmdir(nativePath(path).constData()) == 0;
}

void syncFolder(const QString& path) {
    // The folder is opened only for reading; fsync on that descriptor writes out its entries.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw failure(QStringLiteral("Cannot sync"), path, errno);
    }
    const int r = ::fsync(fd);
    // Saved before close can overwrite errno.
    const int err = errno;
    ::close(fd);
    if (r != 0) {
        throw failure(QStringLiteral("Cannot sync"), path, err);
    }
}

void syncFileSystem(const QString& path) {
    if (const int injected = gFileSystemSyncFault ? gFileSystemSyncFault(path) : 0) {
        throw failure(QStringLiteral("Cannot sync"), path, injected);
    }
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw failure(QStringLiteral("Cannot sync"), path, errno);
    }
    // syncfs writes out the whole file system that holds the folder, not just this folder.
    const int r = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0) {
        throw failure(QStringLiteral("Cannot sync"), path, err);
    }
}
