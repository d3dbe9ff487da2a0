// A stand-in for the viewer on Windows: it writes the command line it was started with and its
// working directory to "viewer-started.txt" in that directory, in UTF-8, and exits. The
// end-to-end run reads the file to see whom the launcher started it for.
#include <windows.h>

static void writeUtf8(HANDLE file, const wchar_t* text) {
    char buffer[4 * 32768];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, static_cast<int>(sizeof buffer),
                                nullptr, nullptr);
    DWORD written = 0;
    if (n > 1) {
        WriteFile(file, buffer, static_cast<DWORD>(n - 1), &written, nullptr);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance;
    (void)previous;
    (void)show;
    wchar_t directory[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    HANDLE file = CreateFileW(L"viewer-started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    writeUtf8(file, L"arguments=");
    writeUtf8(file, arguments);
    writeUtf8(file, L"\r\ndirectory=");
    writeUtf8(file, directory);
    writeUtf8(file, L"\r\n");
    FlushFileBuffers(file);
    CloseHandle(file);
    return 0;
}
