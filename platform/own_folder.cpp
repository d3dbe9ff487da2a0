/*
 * Checks with POSIX stat that the launcher's folder is a directory owned by the effective user and
 * not writable by group or others, and returns a reason a person can read when it is not.
 * keepOwnFolder runs that check first and shows any reason through the application's error box.
 * When the check passes, it narrows the folder to 0700 and each named secret that is this user's
 * regular file to 0600. onlyAdministratorOrThisUserMayChange applies the same owner and write-bit
 * rules to one file through QFileInfo, and also accepts root as owner.
 */
#include "platform/own_folder.h"

#include "platform/dialogs.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString ownFolderProblem(const QString& folder) {
    struct stat st {};
    // stat follows a symbolic link, so a link is judged by the folder it names; errno holds the
    // reason when it fails.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        return QStringLiteral("실행 폴더 %1 을(를) 확인할 수 없습니다: %2")
            .arg(folder, systemError(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("실행 폴더 %1 은(는) 폴더가 아닙니다.").arg(folder);
    }
    const QString unsafe = QStringLiteral(
        "다른 사람의 설정과 프로그램으로 실행하는 것은 안전하지 않으므로 종료합니다.");
    // The effective user is compared, not the real one.
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("실행 폴더 %1 의 소유자는 다른 사용자(uid %2)입니다.\n%3\n"
                              "이 폴더를 지우거나 옮긴 뒤 다시 실행해 주십시오.")
            .arg(folder)
            .arg(st.st_uid)
            .arg(unsafe);
    }
    // Only the write bits matter; read and execute for others stay allowed. Mode 0775 is refused
    // for S_IWGRP, while 0755 passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("실행 폴더 %1 은(는) 다른 사용자도 쓸 수 있습니다(권한 %2).\n%3\n"
                              "폴더 안의 파일을 확인한 뒤 \"chmod 700\"으로 권한을 바꾸고 다시 "
                              "실행해 주십시오.")
            .arg(folder)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(unsafe);
    }
    return {};
}

bool onlyAdministratorOrThisUserMayChange(const QString& file) {
    const QFileInfo info(file);
    const uint owner = info.ownerId();
    // Owner 0 is root; isFile follows links, so a link to a regular file counts as that file.
    return info.isFile() && (owner == 0 || owner == ::geteuid()) &&
           !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

bool keepOwnFolder(const QString& folder, const QStringList& secrets) {
    const QString problem = ownFolderProblem(folder);
    if (!problem.isEmpty()) {
        dialogs().applicationError(problem);
        return false;
    }
    // Best effort: the folder is safe already, since nobody else may write it. A file system
    // without modes (a portable launcher on a memory stick) keeps what it has.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QDir dir(folder);
    for (const QString& name : secrets) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        // lstat keeps a link under a secret's name from being followed, and a file owned by anyone
        // else is left untouched.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            ::chmod(path.constData(), 0600);
        }
    }
    return true;
}
