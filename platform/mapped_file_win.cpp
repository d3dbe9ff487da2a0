/*
 * Maps the whole file open at a C runtime descriptor read-only: the descriptor's system handle
 * gives the size and type, a mapping object that is closed at once yields one view, and the
 * destructor unmaps that view. An empty file maps nothing.
 */
#include "platform/error.h"
#include "platform/mapped_file.h"
#include "platform/windows_error.h"

#include <io.h>
#include <windows.h>

MappedFile::MappedFile(int fd, const QString& name) {
    // _get_osfhandle gives INVALID_HANDLE_VALUE for a descriptor that is not open, which the check
    // below reports as a read error.
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &size)) {
        throw DorvanError(
            QStringLiteral("Cannot read %1: %2").arg(name, windowsError(::GetLastError())));
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        throw DorvanError(QStringLiteral("Cannot read %1: not a plain file").arg(name));
    }
    size_ = size.QuadPart;
    if (size_ == 0) {
        return; // a mapping of nothing cannot be made
    }
    // The view holds the file on its own; the mapping object is not needed once it exists.
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        throw DorvanError(
            QStringLiteral("Cannot map %1: %2").arg(name, windowsError(::GetLastError())));
    }
    void* address = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    // Taken before CloseHandle, which may change the thread's last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(mapping);
    if (address == nullptr) {
        throw DorvanError(QStringLiteral("Cannot map %1: %2").arg(name, windowsError(error)));
    }
    address_ = address;
}

MappedFile::~MappedFile() {
    if (address_) {
        ::UnmapViewOfFile(address_);
    }
}
