#include "platform/disk_space.h"

#include "platform/error.h"

#include <QFile>
#include <cerrno>
#include <sys/statvfs.h>

DiskSpace diskSpace(const QString& path) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0) {
        throw DorvanError(
            QStringLiteral("Cannot tell the free space of %1: %2").arg(path, systemError(errno)));
    }
    DiskSpace space;
    space.blockSize = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    space.freeBytes = qint64(fs.f_bavail) * space.blockSize;
    // A file system without a fixed number of inodes reports none at all.
    space.freeFiles = fs.f_files != 0 ? qint64(fs.f_favail) : -1;
    return space;
}
