/*
 * Windows versions of the bare-descriptor calls: files are opened with CreateFileW, checked
 * through their handle, then wrapped in a C-runtime descriptor by _open_osfhandle, after which
 * closing the descriptor closes the handle. Permissions map onto the read-only attribute alone.
 */
#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/windows_error.h"
#include "platform/windows_security.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int duplicateDescriptor(int fd) {
    // The C runtime's descriptors are not passed to a child the program starts (it starts them
    // through the shell's "open", which hands over no descriptors).
    return ::_dup(fd);
}

bool rewindPlainFile(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG &&
           ::_lseeki64(fd, 0, SEEK_SET) == 0;
}

bool closeDescriptor(int fd) {
    return ::_close(fd) == 0;
}

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

int openPlainFileForReading(const QString& path) {
    // The entry itself: a reparse point (a link, a junction) is opened as what it is and
    // refused below, never followed.
    const HANDLE file =
        ::CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A missing folder on the way counts as nothing there, as a missing file does.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return -1;
        }
        throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(path, windowsError(error)));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point or folder is refused, and GetFileType turns away pipes and devices, whose
    // type is not FILE_TYPE_DISK.
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        ::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        throw DorvanError(QStringLiteral("%1 is not a plain file").arg(path));
    }
    // On success the descriptor owns the handle; on failure the handle is still ours and is closed
    // here.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
    }
    return fd;
}

int createUnnamedFile(const QString& path) {
    // Windows removes a file's name when its last handle closes, not before: the file is marked
    // so, and others may not open it meanwhile.
    winsec::OwnerOnly ownerOnly(false);
    // Without the security attributes nothing is created, and the caller sees EACCES.
    if (ownerOnly.attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    // Sharing only DELETE keeps every other opener from reading or writing the file while this
    // handle is open; CREATE_NEW fails on any existing entry.
    const HANDLE file = ::CreateFileW(
        nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
        ownerOnly.attributes(), CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only an existing entry is told apart; every other failure becomes EACCES.
        errno = ::GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
    }
    return fd;
}

qint64 descriptorSize(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

qint64 readSome(int fd, char* data, qint64 size) {
    // _read takes an unsigned count and returns int, so one call asks for at most 1073741824
    // bytes; for 3 GiB the caller reads again.
    return ::_read(fd, data, unsigned(std::min<qint64>(size, 1 << 30)));
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const int n = ::_write(fd, data, unsigned(std::min<qint64>(size, 1 << 30)));
        // As in the POSIX twin, a write that takes nothing fails as ENOSPC instead of looping.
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
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

int permissionBitsWhenMade(int mode) {
    // Only the owner's write bit 0200 counts: 0755 gives 0666 and 0555 gives 0444, whatever the
    // umask.
    return (mode & 0200) != 0 ? 0666 : 0444;
}
