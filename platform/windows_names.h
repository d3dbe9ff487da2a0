#pragma once
// What Windows makes of a file name. The launcher's users run it on Windows, so a name that
// arrives in a release (an archive entry, a delta's path, a row of the install journal) is held
// to what Windows would do with it on every build: a release that passes here must not be able
// to reach the executable, the settings file or a device there. Windows drops trailing dots and
// spaces ("dorvan.exe." opens dorvan.exe), reads a colon as a drive or an alternate data stream
// of another file, opens a device for CON, NUL, COM1 … whatever their extension, and resolves an
// 8.3 short name such as DORVAN~1.EXE to the long name it stands for.

#include <QString>
#include <QStringView>

// Why Windows would not keep `component` (one path component, no '/') as the file of that
// name, as a phrase to follow "would be" or "is" ("a device name on Windows"); empty when it
// would. An empty component, "." and ".." are the caller's to refuse first.
QString windowsNameProblem(QStringView component);

// The same for every component of `path`, '/' between folders; empty components are skipped.
QString windowsPathProblem(QStringView path);
