#pragma once
// The C library's file descriptors, which libarchive reads from, as the readers of the update
// hold them: duplicated so that each reader owns its own, checked to be a plain file.

// A duplicate of fd that no child process inherits; -1 with errno set on failure.
int duplicateDescriptor(int fd);
// True when fd is a plain file (no folder, pipe or device), set back to its first byte.
bool rewindPlainFile(int fd);
// Closes fd; false with errno set when the close reported an error.
bool closeDescriptor(int fd);
