// The PROXY header reader and the trusted address ranges, without a socket: every header is
// fed as it might arrive, one more byte at a time.

#include "platform/error.h"
#include "server/프록시헤더.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

using 상태 = 프록시읽기::상태;

// The version 2 signature holds NUL bytes, so its length of 12 is given explicitly; built from the
// bare literal, the array would stop at the first NUL.
const QByteArray kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: version/command byte, family/transport byte, then the rest.
QByteArray v2(uint8_t verCmd, uint8_t famTrans, const QByteArray& rest) {
    // Builds signature, then the version/command byte, the family/transport byte, and the length
    // of `rest` as two bytes, high byte first. For kIpv4's 12 bytes the length bytes are 0x00 0x0C
    // and the header is 16 + 12 = 28 bytes long, which is where the bad cases below expect
    // refusals at 16 and 28.
    QByteArray h = kSignature;
    h += char(verCmd);
    h += char(famTrans);
    h += char(rest.size() >> 8);
    h += char(rest.size() & 0xFF);
    return h + rest;
}

// Each int becomes one char, so 0..255 map to single bytes and tables can mix numbers with
// character literals.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (const int v : values) {
        b += char(v);
    }
    return b;
}

// 203.0.113.7:51234 -> 192.0.2.1:31058
const QByteArray kIpv4 = bytes({203, 0, 113, 7, 192, 0, 2, 1, 0xC8, 0x22, 0x79, 0x52});
// [2001:db8::5]:443 -> [2001:db8::1]:31058
const QByteArray kIpv6 =
    bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    5,    0x20, 0x01,
           0x0d, 0xb8, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xBB, 0x79, 0x52});
// Extensions a balancer may add: an ALPN and a 40-byte unique ID.
const QByteArray kTlvs = bytes({0x01, 0x00, 0x02, 'h', '2', 0x05, 0x00, 40}) + QByteArray(40, 'u');

// `header` is exactly the bytes the reader must consume; the reported 길이 is compared with its
// size.
struct GoodCase {
    const char* name;
    QByteArray header;
    QString address; // empty: the connection keeps its own
};

// The client's first frame, which must be left where it is.
const QByteArray kAfter("120001<End>");

// Every prefix of header plus kAfter is fed. Prefixes shorter than the header must ask for more.
// Each prefix from the header's full length through the whole stream must finish with the same
// address and a length equal to the header's, so the reader never eats into the following frame.
TEST(ProxyHeader, GoodHeadersAreReadWhicheverByteTheyStopAt) {
    const QByteArray longest = "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
                               "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n";
    // Asserting the sizes keeps the bound cases honest. 14 + 91 + 2 = 107 puts the UNKNOWN line
    // exactly at kMaxProxyV1Bytes.
    ASSERT_EQ(longest.size(), 104);
    const QByteArray unknownLongest = "PROXY UNKNOWN " + QByteArray(91, 'x') + "\r\n";
    ASSERT_EQ(unknownLongest.size(), kMaxProxyV1Bytes);
    // In "v2 at the length bound", 16 header bytes + 12 address bytes + (kMaxProxyV2Bytes - 28)
    // zeros total exactly kMaxProxyV2Bytes.
    const QList<GoodCase> cases = {
        {"v1 TCP4", "PROXY TCP4 203.0.113.7 192.0.2.1 51234 31058\r\n",
         QStringLiteral("203.0.113.7:51234")},
        {"v1 TCP6, written short and named in full form",
         "PROXY TCP6 2001:db8:0:0::5 ::1 443 31058\r\n", QStringLiteral("[2001:db8::5]:443")},
        {"v1 port 0", "PROXY TCP4 10.0.0.1 10.0.0.2 0 1\r\n", QStringLiteral("10.0.0.1:0")},
        {"v1 longest TCP6", longest,
         QStringLiteral("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535")},
        {"v1 UNKNOWN alone", "PROXY UNKNOWN\r\n", {}},
        {"v1 UNKNOWN with anything after it, 107 bytes", unknownLongest, {}},
        {"v2 IPv4", v2(0x21, 0x11, kIpv4), QStringLiteral("203.0.113.7:51234")},
        {"v2 IPv6", v2(0x21, 0x21, kIpv6), QStringLiteral("[2001:db8::5]:443")},
        {"v2 IPv4 with extensions skipped", v2(0x21, 0x11, kIpv4 + kTlvs),
         QStringLiteral("203.0.113.7:51234")},
        {"v2 IPv6 with extensions skipped", v2(0x21, 0x21, kIpv6 + kTlvs),
         QStringLiteral("[2001:db8::5]:443")},
        {"v2 LOCAL (health check) keeps the socket's address", v2(0x20, 0x00, {}), {}},
        {"v2 LOCAL ignores whatever family and addresses", v2(0x20, 0x11, kIpv4), {}},
        {"v2 PROXY of an unspecified family", v2(0x21, 0x00, {}), {}},
        {"v2 PROXY from a Unix socket", v2(0x21, 0x31, QByteArray(216, '\0')), {}},
        {"v2 at the length bound", v2(0x21, 0x11, kIpv4 + QByteArray(kMaxProxyV2Bytes - 28, '\0')),
         QStringLiteral("203.0.113.7:51234")},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = c.header + kAfter;
        // Starting at 0 makes the empty input also expect 더필요.
        for (qsizetype n = 0; n < c.header.size(); ++n) {
            const 프록시읽기 r = 프록시헤더읽기(QByteArrayView(stream).first(n));
            ASSERT_EQ(r.결과, 상태::더필요) << "after " << n << " bytes: " << r.이유.toStdString();
        }
        // The bound is inclusive, so the full stream with kAfter is tried too.
        for (qsizetype n = c.header.size(); n <= stream.size(); ++n) {
            const 프록시읽기 r = 프록시헤더읽기(QByteArrayView(stream).first(n));
            ASSERT_EQ(r.결과, 상태::끝) << "after " << n << " bytes: " << r.이유.toStdString();
            EXPECT_EQ(r.주소, c.address);
            EXPECT_EQ(r.길이, c.header.size());
        }
    }
}

// Below `refusedAt` the reader must still ask for more; at it and every longer prefix it must
// refuse and give a reason.
struct BadCase {
    const char* name;
    QByteArray bytes;
    qsizetype refusedAt; // bytes after which the refusal is certain (and given)
};

TEST(ProxyHeader, BadHeadersAreRefusedAsSoonAsTheBytesShowIt) {
    // 14 + 92 + 2 = 108 bytes, one over the 107-byte v1 bound.
    const QByteArray v1Long = "PROXY UNKNOWN " + QByteArray(92, 'x') + "\r\n";
    // `refusedAt` is the first byte that rules the header out. "PROXYTCP4" stays possible through
    // "PROXY" and is refused at 6, when 'T' stands where the space belongs. A line without CR is
    // refused at 106: 106 bytes plus CR and LF already exceed 107.
    const QList<BadCase> cases = {
        {"a launcher's frame", "120001<End>", 1},
        {"a TLS handshake", bytes({0x16, 0x03, 0x01}), 1},
        {"lower-case proxy", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n", 1},
        {"PROXY without its space", "PROXYTCP4", 6},
        {"v1 unknown protocol", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", 32},
        {"v1 missing a port", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", 30},
        {"v1 one field too many", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n", 34},
        {"v1 double space", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n", 33},
        {"v1 IPv6 address in TCP4", "PROXY TCP4 ::1 ::1 1 2\r\n", 24},
        {"v1 IPv4 address in TCP6", "PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n", 32},
        {"v1 address with a leading zero", "PROXY TCP4 01.2.3.4 5.6.7.8 1 2\r\n", 33},
        {"v1 port beyond 65535", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", 36},
        {"v1 port with a leading zero", "PROXY TCP4 1.2.3.4 5.6.7.8 01 2\r\n", 33},
        {"v1 port with a sign", "PROXY TCP4 1.2.3.4 5.6.7.8 +1 2\r\n", 33},
        {"v1 LF without CR", "PROXY UNKNOWN\n", 14},
        {"v1 CR without LF", "PROXY UNKNOWN\rx\n", 15},
        {"v1 NUL inside", QByteArray("PROXY TCP4 1.2.3.4\0 5.6.7.8 1 2\r\n", 34), 19},
        {"v1 line of 108 bytes", v1Long, 106},
        {"v1 line that never ends", "PROXY " + QByteArray(200, 'a'), 106},
        {"v2 signature broken at its last byte", kSignature.first(11) + "X" + "\x21\x11", 12},
        {"v2 version 1", v2(0x11, 0x11, kIpv4), 13},
        {"v2 command 2", v2(0x22, 0x11, kIpv4), 13},
        {"v2 family 4", v2(0x21, 0x41, kIpv4), 14},
        {"v2 transport 3", v2(0x21, 0x13, kIpv4), 14},
        {"v2 over the length bound",
         v2(0x21, 0x11, kIpv4 + QByteArray(kMaxProxyV2Bytes - 27, '\0')), 16},
        {"v2 IPv4 over datagrams", v2(0x21, 0x12, kIpv4), 28},
        {"v2 IPv4 too short", v2(0x21, 0x11, kIpv4.first(11)), 27},
        {"v2 IPv6 too short", v2(0x21, 0x21, kIpv6.first(35)), 51},
    };
    // Prefixes run from empty to the whole input, so refusal must hold steady once given.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype n = 0; n <= c.bytes.size(); ++n) {
            const 프록시읽기 r = 프록시헤더읽기(QByteArrayView(c.bytes).first(n));
            if (n < c.refusedAt) {
                ASSERT_EQ(r.결과, 상태::더필요)
                    << "after " << n << " bytes: " << r.이유.toStdString();
            } else {
                ASSERT_EQ(r.결과, 상태::잘못) << "after " << n << " bytes";
                EXPECT_FALSE(r.이유.isEmpty());
            }
        }
    }
}

// Each case fixes the shape verdict for a prefix: 모름 while the bytes could still begin either
// "PROXY " or the signature, 맞음 once one of them is complete, and 아님 at the first byte that fits
// neither. For "PROXX", the fifth byte decides.
TEST(ProxyHeader, ShapeTellsAHeaderFromAFrameAtTheFirstByteThatDiffers) {
    const struct {
        QByteArray bytes;
        헤더모양 shape;
    } cases[] = {
        {"", 헤더모양::모름},
        {"1", 헤더모양::아님},
        {"100001\x78\x9c", 헤더모양::아님},
        {"P", 헤더모양::모름},
        {"PROXY", 헤더모양::모름},
        {"PROXY ", 헤더모양::맞음},
        {"PROXY TCP4 garbage", 헤더모양::맞음},
        {"PROXX", 헤더모양::아님},
        {"\r\n\r\n", 헤더모양::모름},
        {kSignature.first(11), 헤더모양::모름},
        {kSignature, 헤더모양::맞음},
        {kSignature.first(11) + "x", 헤더모양::아님},
        {"\r\n\r\nx", 헤더모양::아님},
    };
    // The failure message prints hex because several inputs hold control bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(프록시헤더모양(c.bytes), c.shape) << c.bytes.toHex().toStdString();
    }
}

TEST(TrustedRanges, MatchByPrefixInBothFamilies) {
    const std::vector<주소범위> ranges = 주소범위목록해석(
        QStringLiteral("10.0.0.0/8, 192.168.1.7,fd00::/8,2001:db8::/127,172.16.0.0/12"));
    const struct {
        const char* peer;
        bool trusted;
    } cases[] = {
        {"10.1.2.3:5", true},
        {"11.0.0.0:5", false},
        {"192.168.1.7:31058", true},
        {"192.168.1.8:31058", false},
        {"172.31.255.255:1", true},
        {"172.32.0.0:1", false},
        {"[fd12::1]:5", true},
        {"[fe00::1]:5", false},
        {"[2001:db8::1]:5", true},
        {"[2001:db8::2]:5", false},
        // A dual-stack socket names IPv4 peers this way.
        {"[::ffff:10.9.8.7]:5", true},
        {"[::ffff:11.9.8.7]:5", false},
        {"10.1.2.3", true},
        {"?", false},
        {"", false},
    };
    // Peers come as address:port, bracketed IPv6, or with no port. IPv4-mapped IPv6 is matched
    // against the IPv4 ranges, and text that is no address is never trusted.
    for (const auto& c : cases) {
        EXPECT_EQ(범위안(ranges, QString::fromLatin1(c.peer)), c.trusted) << c.peer;
    }
    // /0 trusts everybody of its family, and only of its family.
    const std::vector<주소범위> all4 = 주소범위목록해석(QStringLiteral("0.0.0.0/0"));
    // An IPv4 /0 range does not cover IPv6 peers.
    EXPECT_TRUE(범위안(all4, QStringLiteral("1.2.3.4:5")));
    EXPECT_FALSE(범위안(all4, QStringLiteral("[2001:db8::1]:5")));
}

// Each text must throw a DorvanError whose message names the --trusted-proxy option. The inputs
// cover an empty list, prefix lengths outside 0..32 or 0..128, host bits set under the prefix, a
// partial address, a hostname and an empty entry.
TEST(TrustedRanges, BadRangesAreStartUpErrorsNamingTheEntry) {
    for (const char* text : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/x",
                             "10.0.0.1/8", "fd00::1/8", "10.0.0", "example.com", "10.0.0.0/8,,"}) {
        try {
            주소범위목록해석(QString::fromLatin1(text));
            // Reached only when parsing returned instead of throwing.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const DorvanError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("--trusted-proxy")))
                << e.what();
        }
    }
}

} // namespace
