#pragma once
#include <QString>

// Directory of the running executable with a trailing '/'. The settings file, the
// communication log and the viewer all live there, whatever the working directory is.
QString executableDirectory();
