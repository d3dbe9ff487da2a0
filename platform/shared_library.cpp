/*
 * Opens libraries with dlopen and finds their functions with dlsym, turning each failure into a
 * DorvanError that names the feature and gives dlerror's text.
 */
#include "platform/shared_library.h"

#include "platform/error.h"

#include <dlfcn.h>

namespace {

QString lastError() {
    // dlerror hands its text out once and then returns null, so a fixed text takes its place.
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

void keepLibrariesToProgramAndSystemFolders() {}

SharedLibrary::SharedLibrary(const char* fileName, const QString& feature) : feature_(feature) {
    // RTLD_LOCAL keeps this library's symbols from satisfying lookups made for other libraries.
    handle_ = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        throw DorvanError(QStringLiteral("%1 cannot run: its library cannot be loaded (%2).")
                              .arg(feature_, lastError()));
    }
}

void* SharedLibrary::symbol(const char* name) const {
    ::dlerror(); // a null symbol is only an error when dlerror() says so
    void* address = ::dlsym(handle_, name);
    if (!address) {
        throw DorvanError(QStringLiteral("%1 cannot run: its library lacks %2 (%3).")
                              .arg(feature_, QString::fromLatin1(name), lastError()));
    }
    return address;
}
