#include "platform/error.h"
#include "platform/private_folder.h"
#include "platform/windows_error.h"
#include "platform/windows_security.h"

#include <QDir>
#include <fcntl.h>
#include <io.h>

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// A handle that closes itself.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
        }
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

// True when the entry open at handle is of the kind wanted (a folder, or a plain file on disk),
// not a reparse point (a link, a junction, a mount point), and this user's.
bool ownEntry(HANDLE handle, bool folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder ||
        (!folder && ::GetFileType(handle) != FILE_TYPE_DISK)) {
        return false;
    }
    winsec::Security security;
    return winsec::readSecurity(handle, &security) && winsec::ownedByCurrentUser(security);
}

// The entry at path itself, never what a reparse point there leads to.
HANDLE openEntry(const std::wstring& path, DWORD access, bool folder) {
    return ::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0),
        nullptr);
}

// A handle of a plain file of this user's at path; invalid otherwise.
HANDLE openOwn(const QString& path, DWORD access) {
    Handle file(openEntry(nativePath(path), access | READ_CONTROL, false));
    if (!file.valid() || !ownEntry(file.h, false)) {
        return INVALID_HANDLE_VALUE;
    }
    return file.release();
}

// Hands the handle to a QFile that closes it; null (and the handle closed) when it will not
// take it.
std::unique_ptr<QFile> adopt(HANDLE handle, const QString& path, QString* error = nullptr) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        if (error) {
            *error = systemError(errno);
        }
        ::CloseHandle(handle);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        if (error) {
            *error = file->errorString();
        }
        ::_close(fd);
        return nullptr;
    }
    return file;
}

} // namespace

PrivateFolder::PrivateFolder(const QString& path)
    : path_(path.endsWith(u'/') ? path : path + u'/') {}

void PrivateFolder::prepare() const {
    const QString folder = path_.chopped(1);
    const std::wstring native = nativePath(folder);
    winsec::OwnerOnly only(true);
    if (only.attributes() == nullptr) {
        throw DorvanError(QStringLiteral("Cannot make the folder %1: %2")
                              .arg(folder, windowsError(ERROR_INVALID_SID)));
    }
    if (!::CreateDirectoryW(native.c_str(), only.attributes()) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        throw DorvanError(QStringLiteral("Cannot make the folder %1: %2")
                              .arg(folder, windowsError(::GetLastError())));
    }
    Handle handle(openEntry(native, READ_CONTROL | WRITE_DAC, true));
    if (!handle.valid() || !ownEntry(handle.h, true)) {
        throw DorvanError(
            QStringLiteral("%1 is not a folder of this user's; it is left as it is").arg(folder));
    }
    winsec::Security security;
    if (!winsec::readSecurity(handle.h, &security) || !winsec::otherWriter(security).isEmpty() ||
        !(security.dacl != nullptr && security.dacl->AceCount == 1)) {
        if (!winsec::restrictToCurrentUser(handle.h, true)) {
            throw DorvanError(QStringLiteral("Cannot make %1 private: %2")
                                  .arg(folder, windowsError(::GetLastError())));
        }
    }
}

bool PrivateFolder::isOwn() const {
    Handle handle(openEntry(nativePath(path_.chopped(1)), READ_CONTROL, true));
    return handle.valid() && ownEntry(handle.h, true);
}

std::unique_ptr<QFile> PrivateFolder::createFile(const QString& name) const {
    const QString path = filePath(name);
    winsec::OwnerOnly only(false);
    if (only.attributes() == nullptr) {
        throw DorvanError(
            QStringLiteral("Cannot write %1: %2").arg(path, windowsError(ERROR_INVALID_SID)));
    }
    // CREATE_NEW fails on any entry already there, a link included, which is never followed.
    const HANDLE handle =
        ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, only.attributes(),
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw DorvanError(
            QStringLiteral("Cannot write %1: %2").arg(path, windowsError(::GetLastError())));
    }
    QString error;
    std::unique_ptr<QFile> file = adopt(handle, path, &error);
    if (!file) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
    return file;
}

std::unique_ptr<QFile> PrivateFolder::openFile(const QString& name) const {
    const HANDLE handle = openOwn(filePath(name), GENERIC_READ | GENERIC_WRITE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : adopt(handle, filePath(name));
}

std::optional<QByteArray> PrivateFolder::readFile(const QString& name, qint64 maxBytes) const {
    Handle file(openOwn(filePath(name), GENERIC_READ));
    if (!file.valid()) {
        return std::nullopt;
    }
    // Read to the end, whatever the size said: a file that grew past the limit since is
    // refused as well.
    QByteArray bytes;
    char chunk[16 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.h, chunk, sizeof chunk, &n, nullptr)) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        if (bytes.size() + qint64(n) > maxBytes) {
            return std::nullopt;
        }
        bytes.append(chunk, qsizetype(n));
    }
}
