#include "platform/archive_library.h"

#include "platform/library_files.h"
#include "platform/shared_library.h"

const ArchiveLibrary& archiveLibrary() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const ArchiveLibrary functions = SharedLibrary::functions<ArchiveLibrary>(
        kArchiveLibraryFile, QStringLiteral("Unpacking the update"));
    return functions;
}
