#include "link/ServerUtil_주소.h"

#include "platform/codepage.h"
#include "platform/resolver.h"

#include <QStringList>
#include <limits>

namespace {

// A decimal number with an optional sign that fits 32 bits; anything else (blanks, hex forms,
// the empty part included) does not convert and counts as -1.
int partValue(QStringView part) {
    qsizetype i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == QLatin1Char('+') || part[i] == QLatin1Char('-'))) {
        negative = part[i] == QLatin1Char('-');
        ++i;
    }
    if (i == part.size()) {
        return -1;
    }
    qint64 value = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) {
            return -1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        return -1;
    }
    return int(value);
}

// The name's first IPv4 address, or the empty text. An empty name means this machine, as the
// resolver of the launcher's original platform treats it.
QString lookUp(const QString& host) {
    const auto address = resolver::firstIPv4(codepage::encode(host));
    if (!address) {
        return {};
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg((*address)[0])
        .arg((*address)[1])
        .arg((*address)[2])
        .arg((*address)[3]);
}

} // namespace

int 아이피형식검사(const QString& 아이피) {
    if (아이피.isEmpty()) {
        return -1;
    }
    // A text ending in "." has an empty last part, which does not convert.
    int 구분 = -1;
    bool 범위밖 = false;
    for (const QStringView part : QStringView(아이피).split(QLatin1Char('.'))) {
        const int value = partValue(part);
        if (value == -1) {
            구분 = -1;
        } else if (value >= 0 && value <= 255) {
            구분 = 1;
        } else {
            범위밖 = true;
        }
    }
    return 범위밖 ? 2 : 구분;
}

QString 호스트아이피얻기(const QString& 호스트) {
    switch (아이피형식검사(호스트)) {
    case 1:
        return 호스트;
    case 2:
        return {};
    default:
        return lookUp(호스트);
    }
}
