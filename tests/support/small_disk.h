#pragma once
// A tmpfs of a given size mounted over a folder for as long as the object lives, so that a test
// can run something into a full disk. Mounting needs root; where it does not work, mounted() is
// false and reason() says why, for the test to skip with.

#include <QByteArray>
#include <QString>

class SmallDisk {
public:
    SmallDisk(const QString& dir, qint64 bytes);
    // Unmounts, lazily: a file still held open must not keep the mount alive.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }
    // More room, the files kept: as when a user clears some space.
    bool grow(qint64 bytes);
    // Takes every free byte with a file of this name in the folder.
    bool fill(const QString& fileName) const;

private:
    QString dir_;
    bool mounted_ = false;
    QString reason_;
};
