/*
 * Supplies the Windows forms of the extractor's system calls: wide paths with native separators, a
 * descriptor children do not inherit, 64-bit sizes and seeks, any reparse point reported as a
 * link, and modification times set through the descriptor's handle as FILETIME.
 */
#include "platform/zip_extractor_system.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace zipsystem {

// Names are read as wide text (archiveEntryName), whatever the locale.
NameCharset::NameCharset() {}

NameCharset::~NameCharset() {}

int openForReading(const QString& path) {
    return ::_wopen(QDir::toNativeSeparators(path).toStdWString().c_str(),
                    _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::optional<qint64> plainFileSize(int fd) {
    struct _stat64 st {};
    // Anything but a regular file, such as a directory or device, yields nothing.
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        return std::nullopt;
    }
    return qint64(st.st_size);
}

bool rewind(int fd) {
    return ::_lseeki64(fd, 0, SEEK_SET) == 0;
}

Entry entryAt(const QString& path) {
    const DWORD attributes =
        ::GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    // Any failure to read the attributes counts as Missing, not only a path that does not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Entry::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::Link : Entry::Other;
}

bool setModified(int fd, timespec modified) {
    if (modified.tv_nsec == kNoTime) {
        return true;
    }
    // FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
    const long long ticks = (static_cast<long long>(modified.tv_sec) + 11644473600LL) * 10000000LL +
                            modified.tv_nsec / 100;
    if (ticks < 0) {
        return true; // before 1601: no time Windows can keep
    }
    FILETIME time{};
    // Example: the Unix epoch itself gives 11644473600 × 10^7 ticks, split into the low and high
    // 32 bits here.
    time.dwLowDateTime = DWORD(ticks & 0xffffffff);
    time.dwHighDateTime = DWORD(ticks >> 32);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !::SetFileTime(handle, nullptr, nullptr, &time)) {
        // SetFileTime reports through GetLastError rather than errno, so EIO is set to keep the
        // promise of false with errno set.
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace zipsystem
