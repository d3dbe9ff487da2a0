#include "platform/archive_library.h"

std::optional<QByteArray> archiveEntryName(archive_entry* entry) {
    // In the thread's locale's charset, which the extractor and the reader keep UTF-8.
    const char* name = archiveLibrary().archive_entry_pathname(entry);
    if (name == nullptr) {
        return std::nullopt;
    }
    return QByteArray(name);
}
