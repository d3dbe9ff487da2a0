#include "platform/curl_library.h"

#include "platform/error.h"
#include "platform/library_files.h"
#include "platform/shared_library.h"

const CurlLibrary& curlLibrary() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const CurlLibrary functions = [] {
        const auto f = SharedLibrary::functions<CurlLibrary>(kCurlLibraryFile,
                                                             QStringLiteral("The update download"));
        if (f.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw DorvanError(QStringLiteral("The network library cannot start."));
        }
        return f;
    }();
    return functions;
}
