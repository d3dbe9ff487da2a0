#pragma once
// Whole files for tests, and where the launcher keeps its own beside itself.

#include <QByteArray>
#include <QString>

// The bytes, or "<missing>" when the file cannot be read, so that a missing file never passes
// for an empty one.
QByteArray readFileBytes(const QString& path);
// The text (UTF-8), or the empty text when the file cannot be read: for logs and outputs that a
// program may not have written yet.
QString readFileText(const QString& path);
// Creates the folder as needed. Throws std::runtime_error when the file cannot be written.
void writeFileBytes(const QString& path, const QByteArray& bytes);

// Today's communication log of a launcher whose executable directory is `exeDir`.
QString communicationLogPath(const QString& exeDir);
// Its lines, decoded from the code page; the empty text while there is no log.
QString communicationLog(const QString& exeDir);

// Runs chattr with the flag ("+i", "-i") on the file: its exit code, or -1 when chattr cannot be
// run here.
int chattr(const QString& flag, const QString& path);
