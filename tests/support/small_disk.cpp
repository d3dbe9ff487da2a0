/*
 * Mounts a size-limited tmpfs over a folder when running as root and records why not otherwise; it
 * can resize the mount in place by remounting and fill it to the last free byte.
 */
#include "tests/support/small_disk.h"

#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray options(qint64 bytes) {
    // mode=0700 gives the mount's root owner-only access; size is in bytes, so 1048576 gives a 1
    // MiB file system.
    return "mode=0700,size=" + QByteArray::number(bytes);
}

} // namespace

SmallDisk::SmallDisk(const QString& dir, qint64 bytes) : dir_(dir) {
    // Without root the constructor returns with mounted_ false and reason_ set, and the destructor
    // then leaves the folder alone.
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("mounting a small file system needs root");
        return;
    }
    if (::mount("dorvan-test", QFile::encodeName(dir_).constData(), "tmpfs", 0,
                options(bytes).constData()) != 0) {
        reason_ = QStringLiteral("cannot mount a tmpfs here: %1").arg(systemError(errno));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
}

bool SmallDisk::grow(qint64 bytes) {
    // MS_REMOUNT changes the size in place, so written files stay; without a mount this returns
    // false.
    return mounted_ && ::mount("dorvan-test", QFile::encodeName(dir_).constData(), "tmpfs",
                               MS_REMOUNT, options(bytes).constData()) == 0;
}

bool SmallDisk::fill(const QString& fileName) const {
    QFile filler(QDir(dir_).filePath(fileName));
    // Unbuffered sends each 4096-byte write straight to the file system, so a full disk shows at
    // the very write that does not fit.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray chunk(4096, 'f');
    // The loop ends at the first short or failed write, which on a full tmpfs is the one that runs
    // out of room.
    while (filler.write(chunk) == chunk.size()) {
    }
    return true;
}
