#pragma once
// A ZIP archive written entry by entry (deflate), over libarchive opened on the first use (see
// shared_library.h): dorvan-admin writes release deltas with it.

#include <QByteArrayView>
#include <QString>
#include <memory>

class ZipArchiveWriter {
public:
    // Writes the archive to fd (which stays the caller's); `name` names it in errors. Throws
    // DorvanError when libarchive cannot be loaded or the writer cannot start.
    ZipArchiveWriter(int fd, const QString& name);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // One regular file, mode 0644, named `entryName` (ASCII). Throws DorvanError.
    void add(const QString& entryName, QByteArrayView bytes);
    // Writes the central directory; the archive is whole only after this. Throws DorvanError.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    QString name_;
};
