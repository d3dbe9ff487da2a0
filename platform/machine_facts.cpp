#include "platform/machine_facts.h"

#include <QByteArray>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace machine {

QString hostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(buf);
}

std::optional<std::array<std::uint8_t, 4>> firstLocalIPv4() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    std::memcpy(bytes.data(), &sin->sin_addr.s_addr, 4);
    freeaddrinfo(list);
    return bytes;
}

std::optional<std::uint32_t> fileSystemSerial(const QString& path) {
    struct statfs st {};
    const QByteArray p = path.toLocal8Bit();
    if (statfs(p.constData(), &st) != 0) {
        return std::nullopt;
    }
    // The file-system id is fixed for a mounted file system (on ext4 it comes from the UUID);
    // fold its two halves into 32 bits.
    int halves[2];
    static_assert(sizeof halves == sizeof st.f_fsid);
    std::memcpy(halves, &st.f_fsid, sizeof halves);
    return std::uint32_t(halves[0]) ^ std::uint32_t(halves[1]);
}

} // namespace machine
