#include "platform/thread_name.h"

#include <QString>
#include <cstring>
#include <windows.h>

void setCurrentThreadName(const char* name) {
    // SetThreadDescription came with Windows 10 1607; looked up at run time so that the program
    // still starts where it is missing, only without thread names.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                            ::GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    // The same limit as elsewhere, so a name behaves alike on every system.
    if (setDescription == nullptr || name == nullptr || std::strlen(name) > 15) {
        return;
    }
    setDescription(::GetCurrentThread(), QString::fromUtf8(name).toStdWString().c_str());
}
