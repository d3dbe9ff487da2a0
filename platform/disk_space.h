#pragma once
// The room left on the file system that holds a path, as an unprivileged user may use it.

#include <QString>

struct DiskSpace {
    qint64 freeBytes = 0;  // what this user may still write
    qint64 blockSize = 0;  // the unit a file's size is rounded up to
    qint64 freeFiles = -1; // files and folders that can still be made; -1 when not counted
};

// Throws DorvanError "Cannot tell the free space of <path>: <reason>".
DiskSpace diskSpace(const QString& path);
