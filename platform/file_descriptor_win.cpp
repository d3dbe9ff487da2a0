#include "platform/file_descriptor.h"

#include <cstdio>
#include <io.h>
#include <sys/stat.h>

int duplicateDescriptor(int fd) {
    // The C runtime's descriptors are not passed to a child the program starts (it starts them
    // through the shell's "open", which hands over no descriptors).
    return ::_dup(fd);
}

bool rewindPlainFile(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG &&
           ::_lseeki64(fd, 0, SEEK_SET) == 0;
}

bool closeDescriptor(int fd) {
    return ::_close(fd) == 0;
}
