/*
 * Finds the running program's file by resolving the /proc/self/exe link.
 */
#include "platform/exe_dir.h"

#include <QFileInfo>

QString runningExecutablePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
