#include "platform/beneath_writer.h"
#include "platform/error.h"
#include "platform/windows_error.h"
#include "platform/zip_extractor_system.h"

#include <QString>
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Windows resolves a path whole, so the walk is one component at a time: each folder on the way
// is opened as itself (a reparse point there, a link, a junction or a mount point, is refused)
// and held open without FILE_SHARE_DELETE while anything beneath it is written, so that no
// folder on the way can be renamed or swapped for a link between the check and the write. The
// descriptors the class keeps are those handles; Windows keeps handle values within 32 bits.

namespace {

constexpr qsizetype kOpenFolders = 32;

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int fdOf(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// The folder part and the last name of `name` ("a/b/c" -> "a/b", "c").
std::pair<QByteArray, QByteArray> split(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArray(), name};
    }
    return {name.left(slash), name.mid(slash + 1)};
}

// The full path of the folder open at `base`, then `name` beneath it.
std::wstring beneath(int base, const QByteArray& name) {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(handleOf(base), path.data(), DWORD(path.size()),
                                                FILE_NAME_NORMALIZED);
    if (n == 0 || n >= path.size()) {
        return {};
    }
    path.resize(n);
    if (!name.isEmpty()) {
        path += L'\\';
        path += QString::fromUtf8(name).replace(u'/', u'\\').toStdWString();
    }
    return path;
}

// Why the walk failed, or the system's reason.
[[noreturn]] void failWith(DWORD error) {
    if (error == ERROR_CANT_ACCESS_FILE) {
        throw DorvanError(QStringLiteral("its path passes through a symbolic link"));
    }
    throw DorvanError(windowsError(error));
}

// Opens the folder `path` as itself; a reparse point or no folder there is refused.
HANDLE openFolder(const std::wstring& path, DWORD* error) {
    const HANDLE folder = ::CreateFileW(
        path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        return folder;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *error = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                     ? ERROR_CANT_ACCESS_FILE
                     : ERROR_DIRECTORY;
        ::CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

} // namespace

BeneathWriter::BeneathWriter(const QByteArray& base) {
    // Links in the base's own path are followed: where it lies is the owner's choice.
    const std::wstring path = QString::fromUtf8(base).replace(u'/', u'\\').toStdWString();
    const HANDLE folder = ::CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        throw DorvanError(QStringLiteral("Cannot open the folder %1: %2")
                              .arg(QString::fromUtf8(base), windowsError(::GetLastError())));
    }
    base_ = fdOf(folder);
}

BeneathWriter::~BeneathWriter() {
    for (const int fd : std::as_const(open_)) {
        ::CloseHandle(handleOf(fd));
    }
    ::CloseHandle(handleOf(base_));
}

void BeneathWriter::useOpenat2ForTesting(bool) {}

int BeneathWriter::openBeneath(int, const QByteArray&, int, mode_t) {
    return -1; // the walk in folder() serves on Windows
}

void BeneathWriter::fail(int error) {
    failWith(DWORD(error));
}

int BeneathWriter::folder(const QByteArray& name) {
    if (name.isEmpty()) {
        return base_;
    }
    if (const auto found = open_.constFind(name); found != open_.constEnd()) {
        return *found;
    }
    const auto [parent, leaf] = split(name);
    if (leaf.isEmpty() || leaf == "." || leaf == "..") {
        throw DorvanError(QStringLiteral("its path leads out of the folder"));
    }
    // The parent first: it stays open, pinned, while this folder is made and opened.
    folder(parent);
    const std::wstring path = beneath(base_, name);
    if (path.empty()) {
        failWith(::GetLastError());
    }
    DWORD error = ERROR_SUCCESS;
    HANDLE opened = openFolder(path, &error);
    if (opened == INVALID_HANDLE_VALUE &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        if (!::CreateDirectoryW(path.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            failWith(::GetLastError());
        }
        opened = openFolder(path, &error);
    }
    if (opened == INVALID_HANDLE_VALUE) {
        failWith(error);
    }
    open_.insert(name, fdOf(opened));
    return fdOf(opened);
}

void BeneathWriter::makeFolder(const QByteArray& name, mode_t mode, timespec modified) {
    const auto [parent, leaf] = split(name);
    if (leaf.isEmpty() || leaf == ".") {
        return; // the base, or a folder named with a trailing separator: the part before it
    }
    // A full cache is emptied between entries, never while a walk holds its folders.
    if (open_.size() >= kOpenFolders) {
        for (const int open : std::as_const(open_)) {
            ::CloseHandle(handleOf(open));
        }
        open_.clear();
    }
    folder(name); // a folder, and reached through no link
    // Windows keeps no Unix modes: only the time is set by finish().
    pending_.push_back({name, false, mode_t(mode & 0777), modified});
}

int BeneathWriter::createFile(const QByteArray& name, mode_t mode) {
    const auto [parent, leaf] = split(name);
    if (leaf.isEmpty() || leaf == "." || leaf == "..") {
        failWith(ERROR_DIRECTORY);
    }
    if (open_.size() >= kOpenFolders) {
        for (const int open : std::as_const(open_)) {
            ::CloseHandle(handleOf(open));
        }
        open_.clear();
    }
    folder(parent);
    const std::wstring path = beneath(base_, name);
    if (path.empty()) {
        failWith(::GetLastError());
    }
    // An owner without write permission makes a read-only file, as the mode would elsewhere.
    const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    const auto create = [&] {
        return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                             nullptr, CREATE_NEW, attributes | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE &&
        (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)) {
        // CREATE_NEW opens no link: whatever is in the way is removed (a link itself, never
        // what it names), a folder is refused.
        const DWORD there = ::GetFileAttributesW(path.c_str());
        if (there != INVALID_FILE_ATTRIBUTES) {
            if ((there & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                if ((there & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
                    !::RemoveDirectoryW(path.c_str())) {
                    failWith(ERROR_DIRECTORY);
                }
            } else {
                if ((there & FILE_ATTRIBUTE_READONLY) != 0) {
                    ::SetFileAttributesW(path.c_str(), there & ~DWORD(FILE_ATTRIBUTE_READONLY));
                }
                if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                    failWith(::GetLastError());
                }
            }
        }
        file = create();
    }
    if (file == INVALID_HANDLE_VALUE) {
        failWith(::GetLastError());
    }
    // Read and write: a writer may map the file, or read back what it wrote.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        failWith(ERROR_TOO_MANY_OPEN_FILES);
    }
    return fd;
}

void BeneathWriter::finish() {
    for (const Pending& p : pending_) {
        if (p.modified.tv_nsec == zipsystem::kNoTime) {
            continue; // no time in the archive
        }
        const long long ticks =
            (static_cast<long long>(p.modified.tv_sec) + 11644473600LL) * 10000000LL +
            p.modified.tv_nsec / 100;
        if (ticks < 0) {
            continue;
        }
        FILETIME time{};
        time.dwLowDateTime = DWORD(ticks & 0xffffffff);
        time.dwHighDateTime = DWORD(ticks >> 32);
        if (!::SetFileTime(handleOf(folder(p.name)), nullptr, nullptr, &time)) {
            failWith(::GetLastError());
        }
    }
    pending_.clear();
}
