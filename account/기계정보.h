#pragma once
// The machine identity that every login request reports. None of these fail: a value that
// cannot be had comes back empty, or 0 for the serial.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// First IPv4 address of this computer as dotted-quad text, or the empty text.
QString 내부아이피얻기();
// The computer's name, or the empty text when it is longer than 15 characters.
QString 컴퓨터이름얻기();
// Serial of the volume whose root is given ("C:\" is the system volume, the one holding "/"),
// bit for bit as a signed 32-bit number; 0 when it cannot be had.
std::int32_t 볼륨시리얼얻기(const QString& 루트);

// The rules behind the three, kept apart from the system calls.
// Names longer than 15 UTF-16 code units do not fit the name buffer and read as empty.
QString 컴퓨터이름규칙(const QString& 이름);
// Four address bytes as stored (network order), each unsigned, joined by ".".
QString 주소텍스트(const std::array<std::uint8_t, 4>& 바이트);
// The serial as the login request carries it: the signed value in decimal.
QString 시리얼텍스트(std::int32_t 시리얼);
// Where a volume root lies on this system; nullopt for a drive that does not exist here.
std::optional<QString> 볼륨경로(const QString& 루트);
