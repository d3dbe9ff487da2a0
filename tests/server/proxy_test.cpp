// dorvan-memberd behind a balancer it trusts: the PROXY header names the client, and the
// client's address is the one every limit, log line and login record uses. Here the test
// itself plays the balancer on 127.0.0.1 and other hosts are other 127.x addresses; the run
// behind a real HAProxy is in haproxy_test.cpp.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"

#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray v1(const char* client, int port) {
    return QByteArray("PROXY TCP4 ") + client + " 127.0.0.1 " + QByteArray::number(port) +
           " 31058\r\n";
}

// Version 2, PROXY command, TCP over IPv4.
QByteArray v2(std::array<uint8_t, 4> client, uint16_t port) {
    QByteArray h("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c", 16);
    for (const uint8_t b : client) {
        h += char(b);
    }
    h += QByteArray("\x7f\x00\x00\x01", 4);
    h += char(port >> 8);
    h += char(port & 0xFF);
    h += "\x79\x52";
    return h;
}

QString resultOf(FrameClient& c) {
    const auto r = c.receive(30'000);
    return r ? r->value(QStringLiteral("결과")) : QStringLiteral("no reply");
}

class BehindBalancer : public ::testing::Test {
protected:
    QStringList args(const QStringList& more = {}) const {
        return QStringList{QStringLiteral("--db"), store.path(), QStringLiteral("--trusted-proxy"),
                           QStringLiteral("127.0.0.1/32,::1")} +
               more;
    }
    MemberStore store;
};

TEST_F(BehindBalancer, EachClientNamedInTheHeaderHasItsOwnSignUpRateAndRecord) {
    store.admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")},
                "secret-kim\n");
    MemberdProcess server(args());
    // Two clients, one through each version of the header; six sign-ups each within the minute.
    const struct {
        QByteArray header;
        QString address;
    } clients[] = {
        {v1("203.0.113.7", 40001), QStringLiteral("203.0.113.7:40001")},
        {v2({198, 51, 100, 9}, 40002), QStringLiteral("198.51.100.9:40002")},
    };
    int client = 0;
    for (const auto& c : clients) {
        FrameClient balancer(server.port());
        QByteArray bytes = c.header;
        for (int i = 0; i < 6; ++i) {
            bytes +=
                전송프레임(코드_회원가입, signupBody(QStringLiteral("u%1-%2").arg(client).arg(i)));
        }
        // The header and the frames in one write, as a balancer forwards them.
        balancer.sendRaw(bytes);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(resultOf(balancer), i < 5 ? 결과문::성공 : 결과문::가입제한)
                << c.address.toStdString() << " sign-up " << i;
        }
        ++client;
    }
    {
        FrameClient balancer(server.port());
        balancer.sendRaw(v1("203.0.113.50", 40003));
        balancer.send(코드_로그인,
                      requestBody({{QStringLiteral("아이디"), QStringLiteral("kim")},
                                   {QStringLiteral("암호"), QStringLiteral("secret-kim")}}));
        EXPECT_EQ(resultOf(balancer), 결과문::성공);
    }
    // The balancer's health check: a header without an address; served as the balancer.
    quint16 checkPort = 0;
    {
        FrameClient check(server.port());
        checkPort = check.localPort();
        check.sendRaw(QByteArray("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16));
        check.send(코드_버젼);
        EXPECT_TRUE(check.receive().has_value());
    }
    ASSERT_EQ(server.stop(), 0);
    const QString log = server.logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("connected 127.0.0.1:%1, no client named").arg(checkPort)))
        << log.toStdString();
    for (const auto& c : clients) {
        EXPECT_TRUE(log.contains(QStringLiteral("connected %1 via 127.0.0.1:").arg(c.address)))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("sign-up from %1 refused").arg(c.address)))
            << log.toStdString();
    }
    AdminResult show = runAdmin({QStringLiteral("--db"), store.path(), QStringLiteral("user"),
                                 QStringLiteral("show"), QStringLiteral("kim")});
    EXPECT_TRUE(show.output.contains(QStringLiteral("203.0.113.50:40003")))
        << show.output.toStdString();
}

TEST_F(BehindBalancer, ABalancerIsNotCappedButEachClientBehindItIs) {
    MemberdProcess server(args({QStringLiteral("--connections-per-address"), QStringLiteral("2")}));
    std::vector<std::unique_ptr<FrameClient>> open;
    // Five clients through the balancer: five connections from 127.0.0.1, over its cap of 2.
    for (int i = 0; i < 5; ++i) {
        open.push_back(std::make_unique<FrameClient>(server.port()));
        open.back()->sendRaw(
            v1(QByteArray("192.0.2." + QByteArray::number(10 + i)).constData(), 1000 + i));
        open.back()->send(코드_버젼);
        EXPECT_TRUE(open.back()->receive().has_value()) << i;
    }
    // A third connection of one client is one too many.
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<FrameClient>(server.port()));
        open.back()->sendRaw(v1("192.0.2.99", 2000 + i));
        open.back()->send(코드_버젼);
        if (i < 2) {
            EXPECT_TRUE(open.back()->receive().has_value()) << i;
        } else {
            EXPECT_TRUE(open.back()->waitClosed());
        }
    }
    // The closed ones give their places back. This header comes a byte at a time.
    open.clear();
    FrameClient again(server.port());
    for (const char ch : v2({192, 0, 2, 99}, 3000)) {
        again.sendRaw(QByteArray(1, ch));
    }
    again.send(코드_버젼);
    EXPECT_TRUE(again.receive().has_value());
    ASSERT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.logText().contains(
        QStringLiteral("refused 192.0.2.99:2002: 2 connections open from that address")))
        << server.logText().toStdString();
}

TEST_F(BehindBalancer, ConnectionsThatBreakTheHeaderRuleAreClosedAndLogged) {
    MemberdProcess server(args({QStringLiteral("--proxy-header-timeout"), QStringLiteral("1")}));
    const struct {
        const char* name;
        const char* from;
        QByteArray bytes;
        const char* logged;
    } cases[] = {
        {"balancer without a header", "127.0.0.1", 전송프레임(코드_버젼, {}),
         "refused 127.0.0.1:%1: no PROXY header"},
        {"balancer with a broken header", "127.0.0.1", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n",
         "refused 127.0.0.1:%1: PROXY line is not TCP4"},
        {"balancer that stops halfway", "127.0.0.1", "PROXY TCP4 1.2.3.4",
         "disconnected 127.0.0.1:%1 (no PROXY header within 1 s)"},
        {"v1 header from another host", "127.0.0.2", v1("203.0.113.7", 1),
         "refused 127.0.0.2:%1: PROXY header from an address not trusted"},
        {"v2 header from another host", "127.0.0.3", v2({203, 0, 113, 7}, 1),
         "refused 127.0.0.3:%1: PROXY header from an address not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameClient peer(server.port(), "127.0.0.1", c.from);
        peer.sendRaw(c.bytes);
        EXPECT_TRUE(peer.waitClosed(30'000));
        EXPECT_TRUE(server.waitForLog(QString::fromLatin1(c.logged).arg(peer.localPort())))
            << server.logText().toStdString();
    }
    // Another host sending frames is served as ever, a byte at a time included.
    FrameClient launcher(server.port(), "127.0.0.1", "127.0.0.4");
    for (const char ch : 전송프레임(코드_버젼, {})) {
        launcher.sendRaw(QByteArray(1, ch));
    }
    EXPECT_TRUE(launcher.receive().has_value());
    EXPECT_EQ(server.stop(), 0);
}

// A balancer sends its header with the connection; connections from its address that do not
// are held neither long nor in numbers.
TEST_F(BehindBalancer, ConnectionsWaitingForTheirHeaderAreFewAndBrief) {
    MemberdProcess server(args({QStringLiteral("--proxy-header-waiting"), QStringLiteral("3"),
                                QStringLiteral("--proxy-header-timeout"), QStringLiteral("2")}));
    std::vector<std::unique_ptr<FrameClient>> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<FrameClient>(server.port()));
    }
    // Beyond the three that may wait, closed at once; the three within the header's time.
    for (int i = 3; i < 5; ++i) {
        EXPECT_TRUE(silent[std::size_t(i)]->waitClosed(5'000)) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(silent[std::size_t(i)]->waitClosed(10'000)) << i;
    }
    // Their places are free again for connections that give their header.
    FrameClient balancer(server.port());
    balancer.sendRaw(v1("192.0.2.30", 1000));
    balancer.send(코드_버젼);
    EXPECT_TRUE(balancer.receive().has_value());
    ASSERT_EQ(server.stop(), 0);
    const QString log = server.logText();
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "refused 127.0.0.1:%1: 3 connections waiting for their PROXY header from that balancer")
            .arg(silent[3]->localPort())))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("disconnected 127.0.0.1:%1 (no PROXY header within 2 s)")
                         .arg(silent[0]->localPort())))
        << log.toStdString();
}

// One client through the balancer, written as IPv4 and as IPv4-mapped IPv6 in turn, or as
// twenty addresses of its IPv6 /64: one client under the cap of 2 all the same.
TEST_F(BehindBalancer, SpellingsOfOneClientShareItsConnections) {
    MemberdProcess server(args({QStringLiteral("--connections-per-address"), QStringLiteral("2")}));
    const auto tcp6 = [](const QByteArray& client, int port) {
        return "PROXY TCP6 " + client + " ::1 " + QByteArray::number(port) + " 31058\r\n";
    };
    const struct {
        const char* name;
        std::function<QByteArray(int)> header;
    } clients[] = {
        {"IPv4 and IPv4-mapped in turn",
         [&](int i) {
             return i % 2 ? tcp6("::ffff:192.0.2.7", 100 + i) : v1("192.0.2.7", 100 + i);
         }},
        {"one IPv6 /64",
         [&](int i) { return tcp6("2001:db8:7:7::" + QByteArray::number(i + 1, 16), 200 + i); }},
    };
    for (const auto& c : clients) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<FrameClient>> open;
        int served = 0;
        for (int i = 0; i < 20; ++i) {
            open.push_back(std::make_unique<FrameClient>(server.port()));
            open.back()->sendRaw(c.header(i));
            open.back()->send(코드_버젼);
            served += open.back()->receive(5'000).has_value() ? 1 : 0;
        }
        EXPECT_EQ(served, 2);
    }
    EXPECT_EQ(server.stop(), 0);
}

// New connections a second: counted for each client, whether it comes directly or is named in a
// balancer's header, and never for the balancer, whose every connection is someone else's.
TEST_F(BehindBalancer, NewConnectionsASecondAreLimitedPerClientNotPerBalancer) {
    MemberdProcess server(args({QStringLiteral("--connections-per-second"), QStringLiteral("2")}));
    const auto served = [&](const char* from, const QByteArray& header) {
        FrameClient peer(server.port(), "127.0.0.1", from);
        peer.sendRaw(header);
        peer.send(코드_버젼);
        return peer.receive(5'000).has_value();
    };
    int direct = 0, named = 0, others = 0;
    for (int i = 0; i < 10; ++i) {
        direct += served("127.0.0.5", {}) ? 1 : 0;
        named += served("127.0.0.1", v1("192.0.2.40", 300 + i)) ? 1 : 0;
        others +=
            served("127.0.0.1",
                   v1(QByteArray("192.0.2." + QByteArray::number(50 + i)).constData(), 400 + i))
                ? 1
                : 0;
    }
    // Ten tries each take far less than the five seconds that would let all ten in.
    EXPECT_LT(direct, 10);
    EXPECT_GE(direct, 2);
    EXPECT_LT(named, 10);
    EXPECT_GE(named, 2);
    EXPECT_EQ(others, 10) << "thirty connections from the balancer, ten clients with one each";
    ASSERT_EQ(server.stop(), 0);
    const QString log = server.logText();
    for (const char* client : {"127.0.0.5:", "192.0.2.40:"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("refused %1").arg(QLatin1String(client))) &&
                    log.contains(QStringLiteral("more than 2 new connections a second")))
            << client << "\n"
            << log.toStdString();
    }
}

// A balancer's health probe connects and closes, with no header or with one that names no
// client, often with a reset: that is not news. A connection that sends part of a header and
// goes is.
TEST_F(BehindBalancer, HealthProbesAreNotLoggedAsFailures) {
    MemberdProcess server(args());
    const QByteArray local("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);
    std::vector<quint16> probes;
    for (const bool withHeader : {false, true}) {
        for (const bool reset : {false, true}) {
            FrameClient probe(server.port());
            probes.push_back(probe.localPort());
            if (withHeader) {
                probe.sendRaw(local);
            }
            if (reset) {
                probe.reset();
            } else {
                probe.close();
            }
        }
    }
    quint16 broken = 0;
    {
        FrameClient half(server.port());
        broken = half.localPort();
        half.sendRaw("PROXY TCP4 192.0.2");
    }
    // Once a client's request after all of them is answered, the loop has seen them go.
    FrameClient balancer(server.port());
    balancer.sendRaw(v1("192.0.2.60", 500));
    balancer.send(코드_버젼);
    EXPECT_TRUE(balancer.receive().has_value());
    ASSERT_TRUE(server.waitForLog(QStringLiteral("disconnected 127.0.0.1:%1").arg(broken)))
        << server.logText().toStdString();
    ASSERT_EQ(server.stop(), 0);
    const QString log = server.logText();
    for (const quint16 port : probes) {
        EXPECT_FALSE(
            log.contains(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:%1(?!\\d)").arg(port))))
            << port << "\n"
            << log.toStdString();
    }
}

TEST(Memberd, WithoutTrustedProxiesAPROXYLineIsJustABadFrame) {
    MemberStore store;
    MemberdProcess server({QStringLiteral("--db"), store.path()});
    FrameClient peer(server.port());
    peer.sendRaw(v1("203.0.113.7", 1) + 전송프레임(코드_버젼, {}));
    // The header is no frame; the request after it, cut by the launcher's rule with the
    // header in front, is not one either, and the connection stays open.
    peer.send(코드_버젼);
    EXPECT_TRUE(peer.receive().has_value());
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(server.logText().contains(QStringLiteral("PROXY header")));
}

TEST(Memberd, BadTrustedProxyRangesStopTheStartWithTheirName) {
    for (const char* ranges : {"10.0.0.0/33", "10.0.0.1/8", "balancer.example", "10.0.0.0/8,"}) {
        QProcess p;
        p.start(programPath(QStringLiteral("dorvan-memberd")),
                {QStringLiteral("--trusted-proxy"), QString::fromLatin1(ranges)});
        ASSERT_TRUE(p.waitForFinished(30'000));
        EXPECT_EQ(p.exitCode(), 2) << ranges;
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                        .contains(QStringLiteral("--trusted-proxy: \"")))
            << ranges;
    }
}

} // namespace
