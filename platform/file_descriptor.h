#pragma once
// The C library's file descriptors, which libarchive reads from and the update's files are
// written through: opened as the file itself, duplicated so that each reader owns its own,
// checked to be a plain file, read and written whole.

#include <QString>
#include <optional>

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
