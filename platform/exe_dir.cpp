/*
 * Gives the executable's folder, always ending in "/", from Qt's application path when a
 * QCoreApplication exists and otherwise from runningExecutablePath. A non-empty test override,
 * guarded by a mutex, comes first.
 */
#include "platform/exe_dir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <mutex>
#include <utility>

namespace {

QString withSlash(QString dir) {
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    return dir;
}

// Read on whatever thread asks (the communication log runs on its own thread).
std::mutex gOverrideLock;
QString gOverride;

} // namespace

QString executableDirectory() {
    {
        std::lock_guard lock(gOverrideLock);
        if (!gOverride.isEmpty()) {
            return gOverride;
        }
    }
    QString dir;
    if (QCoreApplication::instance() != nullptr) {
        dir = QCoreApplication::applicationDirPath();
    } else {
        dir = QFileInfo(runningExecutablePath()).absolutePath();
    }
    return withSlash(dir);
}

QString setExecutableDirectoryForTesting(const QString& dir) {
    std::lock_guard lock(gOverrideLock);
    // An empty dir clears the override; the previous one is returned for restoring.
    return std::exchange(gOverride, dir.isEmpty() ? QString() : withSlash(dir));
}
