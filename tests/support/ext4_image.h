#pragma once
// A fresh ext4 file system in an image file, loop-mounted over a folder for as long as the
// object lives, so that a test can cut the power under it (install_child's "cut") and mount it
// again to see what a machine would find after the cut. Needs root, loop devices and mkfs.ext4;
// where any is missing, mounted() is false and reason() says why, for the test to skip with.

#include <QString>

class Ext4Image {
public:
    // Makes an image of `bytes` at imagePath and mounts it over dir (an existing folder).
    Ext4Image(const QString& imagePath, const QString& dir, qint64 bytes);
    ~Ext4Image();
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }
    // Unmounts and mounts again: the file system replays its log and shows what lasted. False
    // with reason() set when either step fails.
    bool remount();

private:
    // Runs program (found in the system's folders) with args; false with reason_ set to its
    // error output when it fails.
    bool run(const QString& program, const QStringList& args);

    QString image_;
    QString dir_;
    bool mounted_ = false;
    QString reason_;
};
