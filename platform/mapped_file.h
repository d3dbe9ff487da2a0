#pragma once
// A file read through a read-only memory map rather than a heap buffer, so that reading a large
// file (an installed viewer file, a delta's reference) costs address space, not resident memory:
// the kernel pages it in and drops it again as it likes.

#include <QByteArrayView>
#include <QString>

class MappedFile {
public:
    // Maps the whole regular file open at fd (the descriptor stays the caller's; the map holds
    // the file on its own). An empty file gives an empty view. `name` names it in errors. Throws
    // DorvanError when fd is no regular file or cannot be mapped.
    MappedFile(int fd, const QString& name);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    QByteArrayView bytes() const { return {static_cast<const char*>(address_), size_}; }
    qint64 size() const { return size_; }

private:
    void* address_ = nullptr;
    qint64 size_ = 0;
};
