#pragma once
// An open file's descriptor with one owner, and the calls on plain files that the update makes by
// path: opened through no link, a scratch file only its descriptor reaches, what a descriptor's
// file holds read block by block.

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes fd (-1 for none); it is closed with this object.
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes it now. False, with errno set, when the close fails: the error of a write may show
    // only here. Closing none is true.
    bool close() noexcept;

private:
    int fd_ = -1;
};

// The plain file at path opened for reading; a link there is never followed, and a FIFO never
// waited on. None when nothing is at path. Throws "<path> is not a plain file" for a link or
// anything else that is no plain file, and "Cannot read <path>: <reason>" otherwise.
FileDescriptor openPlainFile(const QString& path);

// A file of this user alone (0600) made afresh at path and unlinked at once, so that only the
// descriptor reaches it and nothing is left behind however the program ends. An entry already at
// path is an error, a link included. Throws "Cannot write <path>: <reason>".
FileDescriptor createScratchFile(const QString& path);

// What the system says of the file open at fd: its size (-1 when it cannot be asked) and its
// permission bits (0777 at most).
struct FileFacts {
    qint64 size = -1;
    int mode = 0;
};
FileFacts fileFacts(int fd);

// Hands the whole file open at fd to take, from its first byte and whatever the descriptor's
// offset (which is left as it is), in blocks of at most blockSize bytes. Returns 0, or the errno
// of the read that failed.
int readBlocks(int fd, qsizetype blockSize, const std::function<void(QByteArrayView)>& take);

// The process's umask, read without changing it: umask() would change it for every thread for a
// moment. The usual 022 where the system does not say.
int currentUmask();

// The calls the archive's unpack and the Windows twins make on bare descriptors.
// A duplicate of fd that no child process inherits; -1 with errno set on failure.
int duplicateDescriptor(int fd);
// True when fd is a plain file (no folder, pipe or device), set back to its first byte.
bool rewindPlainFile(int fd);
// Closes fd; false with errno set when the close reported an error.
bool closeDescriptor(int fd);

// The plain file at path opened for reading as itself: a link there is never followed, and a
// pipe planted there cannot hang the open. -1 when nothing is there. Throws DorvanError
// "<path> is not a plain file" or "Cannot read <path>: <reason>".
int openPlainFileForReading(const QString& path);
// A new file at path (nothing may be there, not even a link), for reading and writing by this
// user alone, whose name is gone at once: it lasts as long as the descriptor. -1 with errno set.
int createUnnamedFile(const QString& path);
// The size of the file open at fd; -1 when it cannot be had.
qint64 descriptorSize(int fd);
// Reads what comes next, at most size bytes; 0 at the end, -1 with errno set on failure.
qint64 readSome(int fd, char* data, qint64 size);
// Writes all of data at the descriptor's position; false with errno set when the file refuses
// some of it.
bool writeAll(int fd, const char* data, qint64 size);

// The permission bits (rwx for owner, group, others) of the entry at path, not following a link;
// nothing when there is none. Windows keeps only whether a file is read-only: 0444 or 0666.
std::optional<int> permissionBits(const QString& path);
// The permission bits a file of `mode` gets when this process makes it: the mode less the
// umask; on Windows 0444 when the owner may not write, else 0666, as the unpack makes it.
int permissionBitsWhenMade(int mode);
