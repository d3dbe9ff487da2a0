#pragma once
#include <QString>

// Directory of the running executable with a trailing '/'. The settings file, the
// communication log and the viewer all live there, whatever the working directory is.
QString executableDirectory();

// The running program's own file, links resolved, whether or not an application object exists;
// empty when the system will not say.
QString runningExecutablePath();

// Test seam: makes executableDirectory() answer `dir` (a trailing '/' is added when missing)
// instead of the binary's own directory, so a test can keep the files the program writes
// beside itself in a temporary directory. The empty text restores the real directory. Returns
// the directory set before (empty when it was the real one), so that a test can put it back.
QString setExecutableDirectoryForTesting(const QString& dir);
