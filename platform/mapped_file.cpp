#include "platform/mapped_file.h"

#include "platform/error.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>

MappedFile::MappedFile(int fd, const QString& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(name, systemError(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        throw DorvanError(QStringLiteral("Cannot read %1: not a plain file").arg(name));
    }
    size_ = st.st_size;
    if (size_ == 0) {
        return; // mmap refuses a length of 0
    }
    void* address = ::mmap(nullptr, size_t(size_), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        throw DorvanError(QStringLiteral("Cannot map %1: %2").arg(name, systemError(errno)));
    }
    // Read once from start to end, as a patch and a hash do.
    ::madvise(address, size_t(size_), MADV_SEQUENTIAL);
    address_ = address;
}

MappedFile::~MappedFile() {
    if (address_) {
        ::munmap(address_, size_t(size_));
    }
}
