#pragma once
// The launcher trusts what lies in its own folder: the settings name the servers, the release
// key and the update account, and the viewer it starts is there. So the folder must be the
// user's alone. One that someone else made, or that others may write, may hold their settings
// and programs, and running on those is not safe.

#include <QString>
#include <QStringList>

// Empty when `folder` (a symbolic link is followed) is a folder owned by this process's user and
// writable by nobody else; otherwise why not, for a person.
QString ownFolderProblem(const QString& folder);

// True when `file` (a symbolic link is followed) is a file that only the system's administrator
// or this process's user may change: owned by root or this user and writable by no group or
// other user; on Windows, owned by and writable for the administrators, the system or this user
// alone. For a file others' settings must not come from.
bool onlyAdministratorOrThisUserMayChange(const QString& file);

// At start: when the folder is not private, shows the application's error box with the reason
// and returns false, and the launcher ends. When it is, tightens it to 0700 and each of
// `secrets` (names in it) that exists to 0600: the settings hold the update account, which no
// other user needs to read.
bool keepOwnFolder(const QString& folder, const QStringList& secrets);
