#include "platform/resolver.h"
#include "platform/winsock_start.h"

#include <cstring>
#include <winsock2.h>

namespace resolver {

std::optional<std::array<std::uint8_t, 4>> firstIPv4(const QByteArray& name) {
    if (!startWinsock()) {
        return std::nullopt;
    }
    // gethostbyname answers IPv4 only, in the order the system lists them, which is the order
    // the login reports; with no name it answers for this machine. Winsock keeps its answer per
    // thread, so threads do not overwrite each other's.
    const hostent* host = ::gethostbyname(name.isEmpty() ? nullptr : name.constData());
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), host->h_addr_list[0], bytes.size());
    return bytes;
}

} // namespace resolver
