/*
 * Makes a fresh ext4 file system in an image file and loop-mounts it over a folder, in a fixed
 * order: checks for root, /dev/loop-control and mkfs.ext4, sizes the image, formats it, mounts it.
 * The first step that fails stores its reason and stops, leaving mounted_ false. Every tool runs
 * through run, which looks for it only in the system folders and turns a failure into reason_ with
 * the tool's error output.
 */
#include "tests/support/ext4_image.h"

#include "tests/support/child_process.h"
#include "tests/support/files.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Looking in these folders instead of PATH finds mkfs.ext4, mount and umount in sbin even when the
// test's PATH leaves sbin out.
const QStringList kSystemFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

} // namespace

Ext4Image::Ext4Image(const QString& imagePath, const QString& dir, qint64 bytes)
    : image_(imagePath), dir_(dir) {
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("mounting a loop image needs root");
        return;
    }
    if (::access("/dev/loop-control", F_OK) != 0) {
        reason_ = QStringLiteral("no loop devices here (/dev/loop-control is missing)");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), kSystemFolders).isEmpty()) {
        reason_ = QStringLiteral("mkfs.ext4 is not installed (e2fsprogs)");
        return;
    }
    QFile file(image_);
    // resize sets the image file's length to bytes, which mkfs.ext4 then formats whole.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        reason_ = QStringLiteral("cannot make the image %1").arg(image_);
        return;
    }
    file.close();
    if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image_})) {
        return;
    }
    mounted_ =
        run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                      QStringLiteral("-t"), QStringLiteral("ext4"), image_, dir_});
}

Ext4Image::~Ext4Image() {
    if (mounted_) {
        // The loop device goes with the last unmount (mount -o loop sets it to clear itself).
        run(QStringLiteral("umount"), {dir_});
    }
}

bool Ext4Image::remount() {
    if (!mounted_) {
        return false;
    }
    // mounted_ is cleared before unmounting, so when umount or the mount after it fails, mounted_
    // stays false and the destructor does not unmount.
    mounted_ = false;
    if (!run(QStringLiteral("umount"), {dir_})) {
        return false;
    }
    mounted_ =
        run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                      QStringLiteral("-t"), QStringLiteral("ext4"), image_, dir_});
    return mounted_;
}

bool Ext4Image::run(const QString& program, const QStringList& args) {
    const QString path = QStandardPaths::findExecutable(program, kSystemFolders);
    if (path.isEmpty()) {
        reason_ = QStringLiteral("%1 is not installed").arg(program);
        return false;
    }
    // The tool's stderr is written into this temporary folder, read into reason_ on failure, and
    // removed with the folder when run returns.
    QTemporaryDir errors;
    ChildProcess::Options o;
    o.stderrPath = errors.filePath(QStringLiteral("err"));
    ChildProcess child(path, args, o);
    // A tool still running after 60 s counts as failed; ChildProcess's destructor then kills it.
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        reason_ = QStringLiteral("%1 %2 failed: %3")
                      .arg(program, args.join(u' '), readFileText(o.stderrPath).trimmed());
        return false;
    }
    return true;
}
