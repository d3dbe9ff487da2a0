#include "platform/archive_library.h"

#include "platform/shared_library.h"

const ArchiveLibrary& archiveLibrary() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const ArchiveLibrary functions = SharedLibrary::functions<ArchiveLibrary>(
        "libarchive.so.13", QStringLiteral("Unpacking the update"));
    return functions;
}
