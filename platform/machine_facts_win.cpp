#include "platform/machine_facts.h"
#include "platform/resolver.h"

#include <QDir>
#include <vector>
#include <windows.h>

namespace machine {

QString hostName() {
    // The computer's NetBIOS name; a buffer one longer than its 15 characters, so a longer
    // name (which Windows does not give here) fails rather than being cut.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) {
        return {};
    }
    return QString::fromWCharArray(name, qsizetype(size));
}

std::optional<std::array<std::uint8_t, 4>> firstLocalIPv4() {
    return resolver::firstIPv4(QByteArray());
}

std::optional<std::uint32_t> fileSystemSerial(const QString& path) {
    // "/" names the system's volume, which on Windows is C:.
    std::wstring root;
    if (path == QStringLiteral("/")) {
        root = L"C:\\";
    } else {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        std::vector<wchar_t> volume(native.size() + 2);
        if (!::GetVolumePathNameW(native.c_str(), volume.data(), DWORD(volume.size()))) {
            return std::nullopt;
        }
        root = volume.data();
    }
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return std::nullopt;
    }
    return std::uint32_t(serial);
}

} // namespace machine
