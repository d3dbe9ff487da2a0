/*
 * Parses a PROXY header of either version out of the bytes a connection has received so far, and
 * tells whether a connection's first bytes look like one. 프록시헤더읽기 picks the version by the first
 * byte and hands off to v1읽기 or v2읽기. Each answers 더필요 until the bytes settle the matter, 끝 with
 * the header's length and client address, or 잘못 with a reason; the builders 잘못 and 끝 make those
 * answers. Trusted ranges and tested peers are both kept as 16 bytes, with IPv4 mapped into IPv6,
 * so a range is one prefix length counted over those 128 bits.
 */
#include "server/프록시헤더.h"

#include "platform/error.h"
#include "server/듣기소켓.h"

#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace {

constexpr char kV1Prefix[] = "PROXY ";
constexpr qsizetype kV1PrefixLength = 6;
constexpr char kV2Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype kV2SignatureLength = 12;
constexpr qsizetype kV2Fixed = 16; // signature, version and command, family, length

// How far the received bytes agree with a fixed opening: all of it, a part so far, or not.
헤더모양 맞춰보기(QByteArrayView got, const char* opening, qsizetype length) {
    // Only the bytes that have arrived are compared. With "PRO" against the 6-byte v1 opening, n
    // is 3, they agree, and the answer is 모름. With nothing received, n is 0 and the answer is also
    // 모름.
    const qsizetype n = std::min(got.size(), length);
    if (std::memcmp(got.data(), opening, size_t(n)) != 0) {
        return 헤더모양::아님;
    }
    return n == length ? 헤더모양::맞음 : 헤더모양::모름;
}

프록시읽기 잘못(QString 이유) {
    프록시읽기 r;
    r.결과 = 프록시읽기::상태::잘못;
    r.이유 = std::move(이유);
    return r;
}

프록시읽기 끝(QString 주소, qsizetype 길이) {
    프록시읽기 r;
    r.결과 = 프록시읽기::상태::끝;
    r.주소 = std::move(주소);
    r.길이 = 길이;
    return r;
}

QString 주소로(int family, const void* address, quint16 port) {
    // Zeroed, so the host is empty text if inet_ntop writes nothing.
    char host[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, address, host, sizeof host);
    return family == AF_INET6 ? QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(port)
                              : QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(port);
}

// A decimal port as version 1 writes it: 1 to 5 digits, no leading zero, at most 65535.
bool 포트읽기(const QByteArray& text, quint16& port) {
    // A lone "0" passes. "08" fails on its leading zero and "123456" on its length, both before
    // any number is read. "65536" passes these text checks but fails the range check below.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.front() == '0') ||
        !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    const uint v = text.toUInt();
    if (v > 65535) {
        return false;
    }
    port = quint16(v);
    return true;
}

// "PROXY TCP4 <source> <destination> <source port> <destination port>\r\n", TCP6 alike, or
// "PROXY UNKNOWN<anything>\r\n"; single spaces, the whole line at most 107 bytes.
프록시읽기 v1읽기(QByteArrayView got) {
    // The CR can be no later than the 106th byte, so that the LF is the 107th at most.
    const qsizetype window = std::min(got.size(), kMaxProxyV1Bytes - 1);
    // Stays -1 until a CR followed by LF is found. The scan starts after "PROXY ", which the
    // caller has already matched.
    qsizetype end = -1;
    for (qsizetype i = kV1PrefixLength; i < window; ++i) {
        if (got[i] == '\n') {
            return 잘못(QStringLiteral("PROXY line ends without CR"));
        }
        if (got[i] == '\r') {
            if (i + 1 >= got.size()) {
                // The CR is the last byte so far and its LF may still come, so more bytes are
                // needed.
                return {};
            }
            if (got[i + 1] != '\n') {
                return 잘못(QStringLiteral("PROXY line has a CR inside"));
            }
            end = i;
            break;
        }
        // Any byte outside space to '~' is refused, tabs included.
        if (got[i] < ' ' || got[i] > '~') {
            return 잘못(QStringLiteral("PROXY line has a byte that is not printable ASCII"));
        }
    }
    if (end < 0) {
        // With no CR inside the window: once 106 bytes are in, the CR can no longer come in time,
        // so the line is too long; with fewer bytes, more are needed.
        return got.size() >= kMaxProxyV1Bytes - 1
                   ? 잘못(QStringLiteral("PROXY line longer than %1 bytes").arg(kMaxProxyV1Bytes))
                   : 프록시읽기{};
    }
    // The length counts the CR and the LF. For "PROXY UNKNOWN\r\n", end is 13 and the header is 15
    // bytes.
    const qsizetype length = end + 2;
    const QByteArray line = got.sliced(kV1PrefixLength, end - kV1PrefixLength).toByteArray();
    // UNKNOWN names no client, so anything after it on the line is ignored.
    if (line == "UNKNOWN" || line.startsWith("UNKNOWN ")) {
        return 끝({}, length);
    }
    // A doubled space yields an extra empty field, so the count is no longer five.
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 5 || (fields[0] != "TCP4" && fields[0] != "TCP6")) {
        return 잘못(QStringLiteral("PROXY line is not TCP4, TCP6 or UNKNOWN with its four fields"));
    }
    const int family = fields[0] == "TCP4" ? AF_INET : AF_INET6;
    unsigned char source[16];
    unsigned char destination[16];
    quint16 sourcePort = 0;
    quint16 destinationPort = 0;
    // Each address is parsed with the family the line names, so a TCP4 line carrying an IPv6
    // address fails here. The destination is parsed only to be checked.
    if (inet_pton(family, fields[1].constData(), source) != 1 ||
        inet_pton(family, fields[2].constData(), destination) != 1) {
        return 잘못(QStringLiteral("PROXY line has an address that is not %1")
                        .arg(QLatin1String(fields[0])));
    }
    if (!포트읽기(fields[3], sourcePort) || !포트읽기(fields[4], destinationPort)) {
        return 잘못(QStringLiteral("PROXY line has a port that is not one"));
    }
    return 끝(주소로(family, source, sourcePort), length);
}

// 16 fixed bytes (signature, version 2 and command, family and transport, the length of the
// rest in network order), then the addresses and any extensions.
프록시읽기 v2읽기(QByteArrayView got) {
    // The version-and-command byte and the family byte are checked as soon as each arrives, so a
    // wrong one is refused before the fixed part is complete.
    if (got.size() > kV2SignatureLength) {
        const auto verCmd = uint8_t(got[kV2SignatureLength]);
        // The high nibble is the version and must be 2. The low nibble is the command: 0 is LOCAL,
        // 1 is PROXY.
        if (verCmd >> 4 != 2) {
            return 잘못(QStringLiteral("PROXY version %1 is not 2").arg(verCmd >> 4));
        }
        if ((verCmd & 0x0F) > 1) {
            return 잘못(
                QStringLiteral("PROXY command %1 is neither LOCAL nor PROXY").arg(verCmd & 0x0F));
        }
    }
    if (got.size() > kV2SignatureLength + 1) {
        const auto famTrans = uint8_t(got[kV2SignatureLength + 1]);
        // The high nibble is the family, at most 3. The low nibble is the transport, at most 2.
        if (famTrans >> 4 > 3 || (famTrans & 0x0F) > 2) {
            return 잘못(QStringLiteral("PROXY family byte 0x%1 is not known")
                            .arg(famTrans, 2, 16, QLatin1Char('0')));
        }
    }
    if (got.size() < kV2Fixed) {
        return {};
    }
    // Bytes 14 and 15 hold the length of the rest, high byte first. For example, 0x00 0x0C gives
    // 12, making the header 28 bytes.
    const qsizetype rest = (qsizetype(uint8_t(got[14])) << 8) | uint8_t(got[15]);
    const qsizetype length = kV2Fixed + rest;
    // The size limit is checked before waiting for the bytes, so a header announcing too much is
    // refused at once.
    if (length > kMaxProxyV2Bytes) {
        return 잘못(QStringLiteral("PROXY header of %1 bytes is longer than %2")
                        .arg(length)
                        .arg(kMaxProxyV2Bytes));
    }
    if (got.size() < length) {
        return {};
    }
    // A LOCAL command keeps the connection's own address whatever family it names.
    const bool local = (uint8_t(got[12]) & 0x0F) == 0;
    const int family = uint8_t(got[13]) >> 4;
    const int transport = uint8_t(got[13]) & 0x0F;
    // A health check of the balancer's own, or a client without an IP address: the
    // connection keeps its own address. What follows the addresses is skipped.
    if (local || family == 0 || family == 3) {
        return 끝({}, length);
    }
    if (transport != 1) {
        return 잘못(QStringLiteral("PROXY header is not for a stream"));
    }
    // The body is rest bytes long. Anything past a family's address block counts in length and is
    // skipped.
    const auto* body = reinterpret_cast<const unsigned char*>(got.data()) + kV2Fixed;
    if (family == 1) {
        if (rest < 12) {
            return 잘못(QStringLiteral("PROXY header too short for IPv4 addresses"));
        }
        // The IPv4 block holds the source address at 0..3, the destination at 4..7 and the source
        // port at 8..9, high byte first. Only the source is kept.
        const quint16 port = quint16((body[8] << 8) | body[9]);
        return 끝(주소로(AF_INET, body, port), length);
    }
    if (rest < 36) {
        return 잘못(QStringLiteral("PROXY header too short for IPv6 addresses"));
    }
    // The IPv6 block holds the source at 0..15, the destination at 16..31 and the source port at
    // 32..33.
    const quint16 port = quint16((body[32] << 8) | body[33]);
    return 끝(주소로(AF_INET6, body, port), length);
}

// A peer as the log names it, or a bare address, as 16 bytes (IPv4 mapped into IPv6).
bool 주소바이트(const QString& 주소, std::array<uint8_t, 16>& out, bool& v4) {
    // The text goes through 주소키 first. Any brackets still around the host are then stripped before
    // parsing.
    QString host = 주소키(주소);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    const QByteArray text = host.toLatin1();
    in_addr a4{};
    if (inet_pton(AF_INET, text.constData(), &a4) == 1) {
        out = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(out.data() + 12, &a4, 4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.constData(), &a6) == 1) {
        std::memcpy(out.data(), &a6, 16);
        constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        // An IPv4-mapped IPv6 address also counts as IPv4, so both spellings of one peer compare
        // alike.
        v4 = std::memcmp(out.data(), mapped, 12) == 0;
        return true;
    }
    return false;
}

bool 앞부분같음(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
    // For example, bits of 100 compares 12 whole bytes, then the top 4 bits of byte 12 under mask
    // 0xF0.
    const int whole = bits / 8;
    if (std::memcmp(a.data(), b.data(), size_t(whole)) != 0) {
        return false;
    }
    const int left = bits % 8;
    if (left == 0) {
        return true;
    }
    const auto mask = uint8_t(0xFF << (8 - left));
    return (a[size_t(whole)] & mask) == (b[size_t(whole)] & mask);
}

} // namespace

프록시읽기 프록시헤더읽기(QByteArrayView 받은바이트) {
    if (받은바이트.isEmpty()) {
        return {};
    }
    // A first byte 'P' can only start the text version, and any other byte must start the binary
    // signature. So one wrong byte already decides 잘못.
    if (받은바이트.front() == 'P') {
        if (맞춰보기(받은바이트, kV1Prefix, kV1PrefixLength) == 헤더모양::아님) {
            return 잘못(QStringLiteral("no PROXY header"));
        }
        // Fewer than 6 matching bytes so far means waiting for more.
        return 받은바이트.size() < kV1PrefixLength ? 프록시읽기{} : v1읽기(받은바이트);
    }
    if (맞춰보기(받은바이트, kV2Signature, kV2SignatureLength) == 헤더모양::아님) {
        return 잘못(QStringLiteral("no PROXY header"));
    }
    return v2읽기(받은바이트);
}

헤더모양 프록시헤더모양(QByteArrayView 받은바이트) {
    const 헤더모양 v1 = 맞춰보기(받은바이트, kV1Prefix, kV1PrefixLength);
    const 헤더모양 v2 = 맞춰보기(받은바이트, kV2Signature, kV2SignatureLength);
    // A full match of either version wins. Otherwise a partial match of either keeps the answer
    // 모름, and only when both disagree is it 아님.
    if (v1 == 헤더모양::맞음 || v2 == 헤더모양::맞음) {
        return 헤더모양::맞음;
    }
    return v1 == 헤더모양::모름 || v2 == 헤더모양::모름 ? 헤더모양::모름 : 헤더모양::아님;
}

주소범위 주소범위::해석(const QString& 텍스트) {
    const QString text = 텍스트.trimmed();
    const auto 오류 = [&](const QString& why) {
        return DorvanError(QStringLiteral("--trusted-proxy: \"%1\" %2").arg(텍스트, why));
    };
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString host = slash < 0 ? text : text.left(slash);
    주소범위 r;
    r.텍스트_ = text;
    const QByteArray hostBytes = host.toLatin1();
    in_addr a4{};
    in6_addr a6{};
    bool v4 = false;
    if (!host.contains(QLatin1Char(':')) && inet_pton(AF_INET, hostBytes.constData(), &a4) == 1) {
        r.바이트_ = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(r.바이트_.data() + 12, &a4, 4);
        v4 = true;
    } else if (inet_pton(AF_INET6, hostBytes.constData(), &a6) == 1) {
        std::memcpy(r.바이트_.data(), &a6, 16);
        r.v6_ = true;
    } else {
        throw 오류(QStringLiteral("is not an IPv4 or IPv6 address or range"));
    }
    const int bits = v4 ? 32 : 128;
    int prefix = bits;
    if (slash >= 0) {
        const QString len = text.mid(slash + 1);
        bool ok = !len.isEmpty() && len.size() <= 3 &&
                  std::all_of(len.begin(), len.end(), [](QChar ch) { return ch.isDigit(); });
        // At most three digits are accepted, so a long number fails as -1 rather than reaching
        // toInt.
        prefix = ok ? len.toInt() : -1;
        if (prefix < 0 || prefix > bits) {
            throw 오류(QStringLiteral("wants a prefix length of 0 to %1").arg(bits));
        }
    }
    r.접두길이_ = (v4 ? 96 : 0) + prefix;
    // "10.0.0.1/8" most likely means something else than all of 10/8: say so.
    std::array<uint8_t, 16> masked{};
    for (int i = 0; i < r.접두길이_; ++i) {
        masked[size_t(i / 8)] |= r.바이트_[size_t(i / 8)] & uint8_t(0x80 >> (i % 8));
    }
    if (masked != r.바이트_) {
        throw 오류(QStringLiteral("has address bits set beyond its prefix length"));
    }
    return r;
}

bool 주소범위::포함(const QString& 주소) const {
    std::array<uint8_t, 16> peer{};
    bool v4 = false;
    // A peer that cannot be parsed is in no range.
    if (!주소바이트(주소, peer, v4)) {
        return false;
    }
    // An IPv4 range holds IPv4 peers only, however they are written.
    if (!v6_ && !v4) {
        return false;
    }
    // An IPv6 range also compares mapped IPv4 peers, so "::/0" holds them too.
    return 앞부분같음(peer, 바이트_, 접두길이_);
}

std::vector<주소범위> 주소범위목록해석(const QString& 텍스트) {
    std::vector<주소범위> r;
    // Each comma-separated entry is trimmed and parsed on its own. An empty entry, such as one
    // after a trailing comma, is no address and throws.
    for (const QString& part : 텍스트.split(QLatin1Char(','))) {
        r.push_back(주소범위::해석(part));
    }
    return r;
}

bool 범위안(const std::vector<주소범위>& 범위들, const QString& 주소) {
    // An empty list holds no address.
    return std::any_of(범위들.begin(), 범위들.end(),
                       [&](const 주소범위& r) { return r.포함(주소); });
}
