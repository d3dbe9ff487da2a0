/*
 * Turns a Windows error code into the system's message text, and falls back to the bare number
 * when the system has none.
 */
#include "platform/windows_error.h"

#include <windows.h>

QString windowsError(unsigned long code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER, FormatMessageW allocates the text itself, so the text must be released
    // with LocalFree whether or not it is used.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message;
    if (n != 0 && text != nullptr) {
        // trimmed() drops the line break that system messages end with.
        message = QString::fromWCharArray(text, qsizetype(n)).trimmed();
    }
    if (text != nullptr) {
        ::LocalFree(text);
    }
    if (message.isEmpty()) {
        message = QStringLiteral("error %1").arg(code);
    }
    return message;
}
