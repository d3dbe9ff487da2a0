#pragma once
// Starting another program that outlives the launcher.

#include <QString>

// Starts `program` with `commandLine` in `workingFolder`, never through a shell, detached so
// that it goes on when the launcher ends. On Windows the system's "open" of the file with the
// command line as its parameters, shown normally; elsewhere the file itself, its arguments the
// command line split at spaces (a run of spaces separating like one, nothing quoted), with no
// input. Throws DorvanError with the system's reason when it cannot be started.
void startProgramDetached(const QString& program, const QString& commandLine,
                          const QString& workingFolder);
