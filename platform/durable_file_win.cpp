#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/windows_error.h"
#include "platform/windows_security.h"

#include <QDir>
#include <aclapi.h>
#include <cerrno>
#include <io.h>
#include <utility>

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

DorvanError failure(const QString& what, const QString& path, DWORD error) {
    return DorvanError(QStringLiteral("%1 %2: %3").arg(what, path, windowsError(error)));
}

// The folder that holds path ("." for a bare name).
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

DWORD attributesOf(const QString& path) {
    return ::GetFileAttributesW(nativePath(path).c_str());
}

bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes the entry that is no folder (a link to a folder counts as no folder: the link goes,
// never what it names). A read-only file goes too: what may be removed is the folder's say,
// as elsewhere. False with the error set.
bool removeNonFolder(const QString& path) {
    const std::wstring native = nativePath(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return ::RemoveDirectoryW(native.c_str()) != 0;
        }
        ::SetLastError(ERROR_ACCESS_DENIED); // what DeleteFileW says of a folder
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(native.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    return ::DeleteFileW(native.c_str()) != 0;
}

// Gives the file open at `to` the DACL of the plain file at `from`, as a replaced file keeps
// who may read and write it.
bool copyPermissions(const QString& from, HANDLE to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(nativePath(from).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD result =
        ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    if (result != ERROR_SUCCESS) {
        ::SetLastError(result);
        return false;
    }
    return true;
}

// Flushes the folder open at path; a file system that cannot flush a folder keeps its entries
// in its journal, written through by the moves that change them: nothing is left to flush.
// False with the error set.
bool flushFolder(const std::wstring& path) {
    const HANDLE folder =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = ::FlushFileBuffers(folder);
    const DWORD error = ::GetLastError();
    ::CloseHandle(folder);
    if (!flushed && error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED) {
        ::SetLastError(error);
        return false;
    }
    return true;
}

// Flushes every file and folder beneath the folder `path` (links not followed), and the folder.
// False with the error set at the first that fails.
bool flushTree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && flushFolder(path);
    }
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring at = path + L'\\' + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue; // a link is no part of this folder's data
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ok = flushTree(at);
            continue;
        }
        const HANDLE file = ::CreateFileW(
            at.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // A read-only file was written whole before it was made read-only: nothing of it
            // waits to be written by this program.
            ok = ::GetLastError() == ERROR_ACCESS_DENIED;
            continue;
        }
        ok = ::FlushFileBuffers(file) != 0;
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
    } while (ok && ::FindNextFileW(find, &found));
    const DWORD error = ok ? DWORD(ERROR_SUCCESS) : ::GetLastError();
    ::FindClose(find);
    if (!ok) {
        ::SetLastError(error);
        return false;
    }
    return flushFolder(path);
}

FolderSyncFault gFolderSyncFault;
FileSystemSyncFault gFileSystemSyncFault;

} // namespace

FolderSyncFault setFolderSyncFaultForTesting(FolderSyncFault fault) {
    return std::exchange(gFolderSyncFault, std::move(fault));
}

FileSystemSyncFault setFileSystemSyncFaultForTesting(FileSystemSyncFault fault) {
    return std::exchange(gFileSystemSyncFault, std::move(fault));
}

bool writeAllAt(int fd, const char* data, size_t size, qint64 offset) {
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(quint64(offset) & 0xffffffff);
        at.OffsetHigh = DWORD(quint64(offset) >> 32);
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<size_t>(size, 1u << 30));
        if (!::WriteFile(file, data, chunk, &written, &at) || written == 0) {
            const DWORD error = ::GetLastError();
            errno = (written == 0 || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
                        ? ENOSPC
                        : EIO;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

EntryType entryType(const QString& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryType::None;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryType::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Folder : EntryType::File;
}

void replaceFileDurably(const QString& path, const QByteArray& bytes, Access access) {
    replaceFile(path, bytes, access, Lasting::ThroughPowerCut);
}

void replaceFile(const QString& path, const QByteArray& bytes, Access access, Lasting lasting) {
    const bool sync = lasting == Lasting::ThroughPowerCut;
    const QString temp = path + QStringLiteral(".new");
    const bool keepPermissions = entryType(path) == EntryType::File;
    // CREATE_NEW makes sure the file written is the one just made, not one planted under the
    // temporary name (a link there is removed, never written through).
    tryRemoveEntry(temp);
    winsec::OwnerOnly ownerOnly(false);
    SECURITY_ATTRIBUTES* security = access == Access::OwnerOnly ? ownerOnly.attributes() : nullptr;
    if (access == Access::OwnerOnly && security == nullptr) {
        throw failure(QStringLiteral("Cannot write"), path, ERROR_INVALID_SID);
    }
    const HANDLE file =
        ::CreateFileW(nativePath(temp).c_str(), GENERIC_WRITE | WRITE_DAC, 0, security, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw failure(QStringLiteral("Cannot write"), path, ::GetLastError());
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    bool written = fd >= 0 && (!keepPermissions || copyPermissions(path, file)) &&
                   writeAllAt(fd, bytes.constData(), size_t(bytes.size()), 0) &&
                   (!sync || ::FlushFileBuffers(file));
    DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
    if (fd >= 0) {
        ::_close(fd);
    } else {
        ::CloseHandle(file);
    }
    // Write-through: the rename is on the disk when the call returns, which is what the sync of
    // the folder gives elsewhere.
    if (written &&
        !::MoveFileExW(nativePath(temp).c_str(), nativePath(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))) {
        written = false;
        error = ::GetLastError();
    }
    if (!written) {
        tryRemoveEntry(temp);
        throw failure(QStringLiteral("Cannot write"), path,
                      error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
    }
    if (!sync) {
        return;
    }
    // The new file is in place from here on: what fails now is only its lasting.
    try {
        if (const int injected = gFolderSyncFault ? gFolderSyncFault(path) : 0) {
            throw DorvanError(
                QStringLiteral("Cannot sync %1: %2").arg(folderOf(path), systemError(injected)));
        }
        syncFolder(folderOf(path));
    } catch (const DorvanError& e) {
        throw NotSynced(QStringLiteral("Wrote %1, but a power cut may still undo it: %2")
                            .arg(path, e.message()));
    }
}

void makeFolder(const QString& path, Access access) {
    winsec::OwnerOnly ownerOnly(true);
    SECURITY_ATTRIBUTES* security = access == Access::OwnerOnly ? ownerOnly.attributes() : nullptr;
    if (access == Access::OwnerOnly && security == nullptr) {
        throw failure(QStringLiteral("Cannot make the folder"), path, ERROR_INVALID_SID);
    }
    if (!::CreateDirectoryW(nativePath(path).c_str(), security)) {
        throw failure(QStringLiteral("Cannot make the folder"), path, ::GetLastError());
    }
}

void makeFolderIfMissing(const QString& path, Access access) {
    try {
        makeFolder(path, access);
    } catch (const DorvanError&) {
        if (attributesOf(path) == INVALID_FILE_ATTRIBUTES) {
            throw;
        }
    }
}

void moveEntry(const QString& from, const QString& to) {
    // Write-through: an unprivileged program cannot sync a folder's entries on Windows, so the
    // move itself is on the disk when it returns, as a later sync of its folder makes it
    // elsewhere.
    if (!::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw DorvanError(QStringLiteral("Cannot move %1 to %2: %3")
                              .arg(from, to, windowsError(::GetLastError())));
    }
}

void removeEntry(const QString& path) {
    if (!removeNonFolder(path) && !missing(::GetLastError())) {
        throw failure(QStringLiteral("Cannot remove"), path, ::GetLastError());
    }
}

bool tryRemoveEntry(const QString& path) noexcept {
    return removeNonFolder(path) || missing(::GetLastError());
}

bool removeEmptyFolder(const QString& path) noexcept {
    // A link to a folder is no folder: it stays, as what it names does.
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           ::RemoveDirectoryW(nativePath(path).c_str()) != 0;
}

void syncFolder(const QString& path) {
    if (!flushFolder(nativePath(path))) {
        throw failure(QStringLiteral("Cannot sync"), path, ::GetLastError());
    }
}

void syncFileSystem(const QString& path) {
    if (const int injected = gFileSystemSyncFault ? gFileSystemSyncFault(path) : 0) {
        throw DorvanError(QStringLiteral("Cannot sync %1: %2").arg(path, systemError(injected)));
    }
    // The whole volume flushes only for an administrator; a user's launcher flushes what lies
    // beneath the folder, which is all it wrote that is not on the disk yet (files it wrote
    // elsewhere it synced itself). An unchanged file costs a call and no write.
    std::wstring native = nativePath(path);
    while (native.size() > 3 && (native.back() == L'\\' || native.back() == L'/')) {
        native.pop_back();
    }
    if (!flushTree(native)) {
        throw failure(QStringLiteral("Cannot sync"), path, ::GetLastError());
    }
}
