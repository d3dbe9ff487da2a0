#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/own_folder.h"
#include "platform/windows_error.h"
#include "platform/windows_security.h"

#include <QDir>

namespace {

// The entry at path, a link followed, open to read its permissions; invalid when it cannot be.
HANDLE openFollowing(const QString& path) {
    return ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

QString ownFolderProblem(const QString& folder) {
    const HANDLE handle = openFollowing(folder);
    if (handle == INVALID_HANDLE_VALUE) {
        return QStringLiteral("실행 폴더 %1 을(를) 확인할 수 없습니다: %2")
            .arg(folder, windowsError(::GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    winsec::Security security;
    const bool isFolder = ::GetFileInformationByHandle(handle, &info) &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool read = winsec::readSecurity(handle, &security);
    ::CloseHandle(handle);
    if (!isFolder) {
        return QStringLiteral("실행 폴더 %1 은(는) 폴더가 아닙니다.").arg(folder);
    }
    if (!read) {
        return QStringLiteral("실행 폴더 %1 의 권한을 확인할 수 없습니다.").arg(folder);
    }
    const QString unsafe = QStringLiteral(
        "다른 사람의 설정과 프로그램으로 실행하는 것은 안전하지 않으므로 종료합니다.");
    // A per-user install is the user's own; one the administrators made (Program Files) has
    // no other writer either, and is as safe to run from.
    if (!winsec::ownedByUserOrSystem(security)) {
        return QStringLiteral("실행 폴더 %1 의 소유자는 다른 사용자입니다.\n%2\n"
                              "이 폴더를 지우거나 옮긴 뒤 다시 실행해 주십시오.")
            .arg(folder, unsafe);
    }
    const QString other = winsec::otherWriter(security);
    if (!other.isEmpty()) {
        return QStringLiteral("실행 폴더 %1 은(는) 다른 사용자(%2)도 쓸 수 있습니다.\n%3\n"
                              "폴더 안의 파일을 확인한 뒤 권한을 바꾸고 다시 실행해 주십시오.")
            .arg(folder, other, unsafe);
    }
    return {};
}

bool onlyAdministratorOrThisUserMayChange(const QString& file) {
    const HANDLE handle = openFollowing(file);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    winsec::Security security;
    const bool ok = ::GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    winsec::readSecurity(handle, &security) &&
                    winsec::ownedByUserOrSystem(security) &&
                    winsec::otherWriter(security).isEmpty();
    ::CloseHandle(handle);
    return ok;
}

bool keepOwnFolder(const QString& folder, const QStringList& secrets) {
    const QString problem = ownFolderProblem(folder);
    if (!problem.isEmpty()) {
        dialogs().applicationError(problem);
        return false;
    }
    // Nobody else may change the folder, and who may read it is what it inherits from the
    // user's profile, which keeps other users out already: the folder keeps its permissions.
    // The secrets (the settings hold the update account) are narrowed to this user all the
    // same, as no one else needs to read them; a replacement keeps what the file it replaces
    // had. Best effort, as the folder is safe already.
    const QDir dir(folder);
    for (const QString& name : secrets) {
        const HANDLE handle = ::CreateFileW(
            QDir::toNativeSeparators(dir.filePath(name)).toStdWString().c_str(),
            READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        winsec::Security security;
        if (::GetFileInformationByHandle(handle, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            winsec::readSecurity(handle, &security) && winsec::ownedByCurrentUser(security)) {
            winsec::restrictToCurrentUser(handle, false);
        }
        ::CloseHandle(handle);
    }
    return true;
}
