#include "platform/error.h"
#include "platform/program_start.h"
#include "platform/windows_error.h"

#include <QDir>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

void startProgramDetached(const QString& program, const QString& commandLine,
                          const QString& workingFolder) {
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = commandLine.toStdWString();
    const std::wstring folder = QDir::toNativeSeparators(workingFolder).toStdWString();
    // The parameters go to the program as they are: it splits its own command line.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", file.c_str(), parameters.c_str(), folder.c_str(), SW_SHOW));
    // A value above 32 means started; below, the value is the reason (a Windows error code for
    // the common ones: file or path not found, access denied, out of memory).
    if (result <= 32) {
        const DWORD code = ::GetLastError();
        throw DorvanError(windowsError(code != 0 ? code : DWORD(result)));
    }
}
