/*
 * Keeps the rules for name length, address text, serial text and volume mapping apart from the
 * machine:: queries, so they can be checked without the system.
 */
#include "account/기계정보.h"

#include "platform/machine_facts.h"

QString 컴퓨터이름규칙(const QString& 이름) {
    constexpr qsizetype kBufferChars = 16; // the terminator takes one
    // A 15-unit name passes (15 < 16). A 16-unit name gives the empty text; it is never truncated.
    return 이름.size() < kBufferChars ? 이름 : QString();
}

QString 주소텍스트(const std::array<std::uint8_t, 4>& 바이트) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(바이트[0])
        .arg(바이트[1])
        .arg(바이트[2])
        .arg(바이트[3]);
}

QString 시리얼텍스트(std::int32_t 시리얼) {
    return QString::number(시리얼);
}

std::optional<QString> 볼륨경로(const QString& 루트) {
    // The system volume of the original platform is drive C:; here it is the root file system.
    if (루트.compare(QStringLiteral("C:\\"), Qt::CaseInsensitive) == 0 ||
        루트.compare(QStringLiteral("C:/"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("/");
    }
    // Any other absolute path is used as given. Another drive such as "D:\\" gives nullopt.
    if (루트.startsWith(QLatin1Char('/'))) {
        return 루트;
    }
    return std::nullopt;
}

QString 내부아이피얻기() {
    try {
        const auto bytes = machine::firstLocalIPv4();
        // A failed lookup throws or has no IPv4 address, and both give the empty text.
        return bytes ? 주소텍스트(*bytes) : QString();
    } catch (...) {
        return {};
    }
}

QString 컴퓨터이름얻기() {
    return 컴퓨터이름규칙(machine::hostName());
}

std::int32_t 볼륨시리얼얻기(const QString& 루트) {
    const auto path = 볼륨경로(루트);
    if (!path) {
        return 0;
    }
    const auto serial = machine::fileSystemSerial(*path);
    // A missing path and a missing serial both give 0, like a real zero serial.
    return serial ? static_cast<std::int32_t>(*serial) : 0;
}
