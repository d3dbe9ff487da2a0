#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <windows.h>

namespace {

// The system's message box that closes itself. user32 exports it without declaring it, so it is
// looked up by name.
using MessageBoxTimeout = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT, WORD, DWORD);

MessageBoxTimeout messageBoxTimeout() {
    static const MessageBoxTimeout function = [] {
        const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<MessageBoxTimeout>(
                            reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxTimeoutW")))
                      : nullptr;
    }();
    return function;
}

// MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONINFORMATION, with the one OK button (MB_OK is 0).
// A system-modal box is also topmost, so it stays above every window, the launcher's included.
constexpr UINT kStyle = 0x11040;
static_assert(kStyle == (MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONINFORMATION | MB_OK));

} // namespace

void QtDialogs::selfClosingBox(const QString& text, const QString& caption, int timeoutMs) {
    const MessageBoxTimeout show = messageBoxTimeout();
    if (show == nullptr) {
        widgetSelfClosingBox(text, caption, timeoutMs);
        return;
    }
    // No owner: the box stays when the window that caused it goes away; and with no owner,
    // nothing hands the keyboard back when it closes, so the window the user was typing in
    // gets it again here. The text goes as it is: the system's box breaks lines at a lone
    // carriage return itself.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const std::wstring body = text.toStdWString();
    const std::wstring title = caption.toStdWString();
    show(nullptr, body.c_str(), title.c_str(), kStyle, 0, DWORD(timeoutMs < 0 ? 0 : timeoutMs));
    if (previous && previous->isVisible()) {
        previous->activateWindow();
    }
}
