#pragma once
// The system's name resolver, IPv4 only: what the launcher's original platform offered as
// gethostbyname.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace resolver {

// The first IPv4 address the resolver lists for the name, as its four bytes in network order;
// nullopt when there is none. The empty name means this machine's own host name.
std::optional<std::array<std::uint8_t, 4>> firstIPv4(const QByteArray& name);

} // namespace resolver
