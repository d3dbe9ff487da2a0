// dorvan-memberd behind a balancer it trusts: the PROXY header names the client, and the
// client's address is the one every limit, log line and login record uses. Here the test
// itself plays the balancer on 127.0.0.1 and other hosts are other 127.x addresses; the run
// behind a real HAProxy is in haproxy_test.cpp.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"

#include <QProcess>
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
    MemberdProcess server(args({QStringLiteral("--idle-timeout"), QStringLiteral("1")}));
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
