#include "platform/disk_space.h"
#include "platform/error.h"
#include "platform/windows_error.h"

#include <QDir>
#include <windows.h>

DiskSpace diskSpace(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(native.c_str(), &available, nullptr, nullptr)) {
        throw DorvanError(QStringLiteral("Cannot tell the free space of %1: %2")
                              .arg(path, windowsError(::GetLastError())));
    }
    DiskSpace space;
    // What this user may write: a quota counts here.
    space.freeBytes = qint64(available.QuadPart);
    // The cluster, which a file's size is rounded up to, from the volume that holds the path.
    space.blockSize = 4096;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(native.c_str(), volume, MAX_PATH + 1) &&
        ::GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                            &clusters) &&
        sectorsPerCluster != 0 && bytesPerSector != 0) {
        space.blockSize = qint64(sectorsPerCluster) * qint64(bytesPerSector);
    }
    // NTFS has no fixed number of files.
    space.freeFiles = -1;
    return space;
}
