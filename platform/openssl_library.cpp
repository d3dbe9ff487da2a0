#include "platform/openssl_library.h"

const OpenSslLibrary& libssl() {
    // A static initialised by a call that throws is initialised again by the next call. libssl's
    // handle also finds libcrypto's functions: it is among the libraries libssl needs.
    static const OpenSslLibrary functions =
        SharedLibrary::functions<OpenSslLibrary>("libssl.so.3", QStringLiteral("TLS"));
    return functions;
}
