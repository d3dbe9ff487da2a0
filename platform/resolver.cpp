/*
 * Resolves a name to its first IPv4 address through getaddrinfo, using this machine's host name
 * when the name is empty.
 */
#include "platform/resolver.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace resolver {

std::optional<std::array<std::uint8_t, 4>> firstIPv4(const QByteArray& name) {
    QByteArray host = name;
    if (host.isEmpty()) {
        char own[256] = {};
        // The buffer starts zeroed and one byte is withheld, so a truncated host name still ends
        // in a zero.
        if (::gethostname(own, sizeof own - 1) != 0) {
            return std::nullopt;
        }
        host = own;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || list == nullptr) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    // The address is already in network order, so its bytes are copied as they lie.
    std::memcpy(bytes.data(), &in->sin_addr.s_addr, bytes.size());
    ::freeaddrinfo(list);
    return bytes;
}

} // namespace resolver
