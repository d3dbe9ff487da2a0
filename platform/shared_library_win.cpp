#include "platform/error.h"
#include "platform/shared_library.h"
#include "platform/windows_error.h"

#include <cstring>
#include <string>
#include <windows.h>

namespace {

// The executable's folder and System32, nothing else: not the working directory, not PATH.
constexpr DWORD kSearch = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

HMODULE load(const std::string& fileName, const QString& feature) {
    const std::wstring name = QString::fromUtf8(fileName).toStdWString();
    const HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, kSearch);
    if (module == nullptr) {
        throw DorvanError(
            QStringLiteral("%1 cannot run: its library cannot be loaded (%2: %3).")
                .arg(feature, QString::fromUtf8(fileName), windowsError(::GetLastError())));
    }
    return module;
}

} // namespace

void keepLibrariesToProgramAndSystemFolders() {
    // The libraries the executable imports are found before main runs, beside it as ever; this
    // is for every load after, Qt's plugins and the system's own libraries included.
    ::SetDefaultDllDirectories(kSearch);
}

SharedLibrary::SharedLibrary(const char* fileName, const QString& feature) : feature_(feature) {
    const std::string names = fileName;
    const size_t split = names.find(';');
    handle_ = load(names.substr(0, split), feature_);
    if (split != std::string::npos) {
        companion_ = load(names.substr(split + 1), feature_);
    }
}

void* SharedLibrary::symbol(const char* name) const {
    for (void* module : {handle_, companion_}) {
        if (module == nullptr) {
            continue;
        }
        if (FARPROC address = ::GetProcAddress(static_cast<HMODULE>(module), name)) {
            return reinterpret_cast<void*>(address);
        }
    }
    throw DorvanError(
        QStringLiteral("%1 cannot run: its library lacks %2 (%3).")
            .arg(feature_, QString::fromLatin1(name), windowsError(::GetLastError())));
}
