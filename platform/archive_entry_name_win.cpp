#include "platform/archive_library.h"

#include <QString>

std::optional<QByteArray> archiveEntryName(archive_entry* entry) {
    // The narrow forms answer nothing for a Korean name here; the wide one always has it.
    const wchar_t* name = archiveLibrary().archive_entry_pathname_w(entry);
    if (name == nullptr) {
        return std::nullopt;
    }
    return QString::fromWCharArray(name).toUtf8();
}
