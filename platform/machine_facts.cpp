#include "platform/machine_facts.h"

#include "platform/resolver.h"

#include <QByteArray>
#include <cstring>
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
    return resolver::firstIPv4(QByteArray());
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
