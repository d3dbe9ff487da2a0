#pragma once
// Whole files for tests, and where the launcher keeps its own beside itself.

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <string>

// The bytes, or "<missing>" when the file cannot be read, so that a missing file never passes
// for an empty one.
QByteArray readFileBytes(const QString& path);
// The text (UTF-8), or the empty text when the file cannot be read: for logs and outputs that a
// program may not have written yet.
QString readFileText(const QString& path);
// Bytes that do not compress, the same for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);
// Creates the folder as needed. Throws std::runtime_error when the file cannot be written.
void writeFileBytes(const QString& path, const QByteArray& bytes);

// Today's communication log of a launcher whose executable directory is `exeDir`.
QString communicationLogPath(const QString& exeDir);
// Its lines, decoded from the code page; the empty text while there is no log.
QString communicationLog(const QString& exeDir);

// Runs chattr with the flag ("+i", "-i") on the file: its exit code, or -1 when chattr cannot be
// run here.
int chattr(const QString& flag, const QString& path);

// A field of a process's /proc status in kB ("VmRSS", "VmHWM"); pid 0: this process. -1 when
// it cannot be read.
qint64 processStatusKb(const char* field, qint64 pid = 0);

// What a folder holds, to compare before and after: every entry beneath dir (hidden ones too;
// links are not followed) by its path relative to dir, with "<dir>", "<link>" or the file's
// bytes; with modes, each of them after the entry's mode in octal and a space. An entry for
// which leaveOut answers true is not listed (what lies beneath it is asked on its own).
using FolderSnapshot = std::map<QString, QByteArray>;
FolderSnapshot folderSnapshot(const QString& dir,
                              const std::function<bool(const QString& rel)>& leaveOut = {},
                              bool withModes = false);
// The entries beside the launcher that are its own: its logs, and its private update folder
// itself (what is inside that folder is still listed).
bool launcherLogOrPrivateFolder(const QString& rel);
// The snapshot a line each ("path: what"), for a comparison whose failure reads well.
std::string snapshotLines(const FolderSnapshot& snapshot);
