#include "platform/openssl_library.h"

#include "platform/library_files.h"

const OpenSslLibrary& libssl() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const OpenSslLibrary functions =
        SharedLibrary::functions<OpenSslLibrary>(kOpenSslLibraryFile, QStringLiteral("TLS"));
    return functions;
}
