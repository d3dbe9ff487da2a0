#include "platform/exe_dir.h"

#include <QDir>
#include <QFileInfo>
#include <vector>
#include <windows.h>

QString runningExecutablePath() {
    // A path longer than MAX_PATH is cut without an error but for the last error's value, so
    // the buffer grows until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            const QString path =
                QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), qsizetype(n)));
            const QString canonical = QFileInfo(path).canonicalFilePath();
            return canonical.isEmpty() ? path : canonical;
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}
