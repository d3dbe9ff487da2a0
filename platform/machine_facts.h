#pragma once
// Facts about this machine that a login reports: the host name, the first IPv4 address the
// resolver gives for it, and a serial number of a file system.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace machine {

// The host name as the system reports it; empty when it cannot be read.
QString hostName();

// The first IPv4 address that the resolver lists for the local host name, in network byte
// order as the four bytes are stored; nullopt when there is none.
std::optional<std::array<std::uint8_t, 4>> firstLocalIPv4();

// A stable 32-bit serial of the file system that holds the path; nullopt when it cannot be had.
std::optional<std::uint32_t> fileSystemSerial(const QString& path);

} // namespace machine
