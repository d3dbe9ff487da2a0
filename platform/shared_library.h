#pragma once
// A system library opened when a feature first needs it rather than when the program starts.
// Libraries such as libcurl bring dozens of their own (TLS, Kerberos, LDAP, compressors); mapping
// them is most of what a start costs beyond the window itself, and most runs never use them.
//
// The library is found as the dynamic linker finds any: by its file name ("libcurl.so.4") in the
// system's library folders, so a launcher copied anywhere still finds it. On Windows, where the
// libraries ship beside the program, it is found in the executable's folder or System32 only.
// It stays loaded for the life of the process: such libraries keep global state that must never
// be unloaded under them. library_files.h names each library on each system.

#include <QString>

// The members of a table of a library's functions, from a list macro that applies its argument
// to each function's name: one pointer per function, typed by the library's own declaration, and
// resolveFrom(library), which sets them all (see SharedLibrary::functions).
// clang-format off
#define DORVAN_FUNCTION_TABLE(list)                                                                \
    list(DORVAN_FUNCTION_POINTER)                                                                  \
    void resolveFrom(const SharedLibrary& library) { list(DORVAN_FUNCTION_RESOLVE) }
#define DORVAN_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define DORVAN_FUNCTION_RESOLVE(name) library.resolve(name, #name);
// clang-format on

// At the very start of main: where the process may load libraries from, for every later load,
// the system's own included. On Windows the folders a DLL is looked for in by default include the
// working directory and PATH, so a DLL planted in either would run inside the launcher; this
// keeps the search to the executable's folder and System32. Elsewhere the dynamic linker already
// looks only where the system keeps its libraries, and this does nothing.
void keepLibrariesToProgramAndSystemFolders();

class SharedLibrary {
public:
    // Opens the library, binding every symbol at once so that a broken library fails here and
    // not in the middle of a call. Throws DorvanError when it cannot be loaded, its text opening
    // with the feature that needs it ("The update download cannot run: ...").
    SharedLibrary(const char* fileName, const QString& feature);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `function` to the library's function `name`; throws DorvanError when it has none.
    template <class Function> void resolve(Function& function, const char* name) const {
        function = reinterpret_cast<Function>(symbol(name));
    }

    // A table of this library's functions: `Functions` is a struct of function pointers whose
    // resolveFrom(library) sets every one of them. Throws DorvanError as the constructor and
    // resolve() do.
    template <class Functions>
    static Functions functions(const char* fileName, const QString& feature) {
        const SharedLibrary library(fileName, feature);
        Functions table;
        table.resolveFrom(library);
        return table;
    }

private:
    void* symbol(const char* name) const;

    void* handle_;
    // Windows only: the library whose functions the first one's handle does not find, although
    // the first one needs it (libcrypto beside libssl), named after it in the file name.
    [[maybe_unused]] void* companion_ = nullptr;
    QString feature_;
};
