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

QString 가입본문(const QString& id) {
    return 본문({{QStringLiteral("아이디"), id},
                 {QStringLiteral("암호"), QStringLiteral("secret-%1").arg(id)},
                 {QStringLiteral("전화번호"), QStringLiteral("01098765432")},
                 {QStringLiteral("추천인"), QStringLiteral("수원")}});
}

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

QString 결과(FrameClient& c) {
    const auto r = c.받기(30'000);
    return r ? r->값(QStringLiteral("결과")) : QStringLiteral("no reply");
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
        FrameClient balancer(server.포트());
        QByteArray bytes = c.header;
        for (int i = 0; i < 6; ++i) {
            bytes +=
                전송프레임(코드_회원가입, 가입본문(QStringLiteral("u%1-%2").arg(client).arg(i)));
        }
        // The header and the frames in one write, as a balancer forwards them.
        balancer.날것보내기(bytes);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(결과(balancer), i < 5 ? 결과문::성공 : 결과문::가입제한)
                << c.address.toStdString() << " sign-up " << i;
        }
        ++client;
    }
    {
        FrameClient balancer(server.포트());
        balancer.날것보내기(v1("203.0.113.50", 40003));
        balancer.보내기(코드_로그인,
                        본문({{QStringLiteral("아이디"), QStringLiteral("kim")},
                              {QStringLiteral("암호"), QStringLiteral("secret-kim")}}));
        EXPECT_EQ(결과(balancer), 결과문::성공);
    }
    // The balancer's health check: a header without an address; served as the balancer.
    quint16 checkPort = 0;
    {
        FrameClient check(server.포트());
        checkPort = check.로컬포트();
        check.날것보내기(QByteArray("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16));
        check.보내기(코드_버젼);
        EXPECT_TRUE(check.받기().has_value());
    }
    ASSERT_EQ(server.멈추기(), 0);
    const QString log = server.로그();
    EXPECT_TRUE(
        log.contains(QStringLiteral("connected 127.0.0.1:%1, no client named").arg(checkPort)))
        << log.toStdString();
    for (const auto& c : clients) {
        EXPECT_TRUE(log.contains(QStringLiteral("connected %1 via 127.0.0.1:").arg(c.address)))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("sign-up from %1 refused").arg(c.address)))
            << log.toStdString();
    }
    관리결과 show = 관리실행({QStringLiteral("--db"), store.path(), QStringLiteral("user"),
                              QStringLiteral("show"), QStringLiteral("kim")});
    EXPECT_TRUE(show.출력.contains(QStringLiteral("203.0.113.50:40003")))
        << show.출력.toStdString();
}

TEST_F(BehindBalancer, ABalancerIsNotCappedButEachClientBehindItIs) {
    MemberdProcess server(args({QStringLiteral("--connections-per-address"), QStringLiteral("2")}));
    std::vector<std::unique_ptr<FrameClient>> open;
    // Five clients through the balancer: five connections from 127.0.0.1, over its cap of 2.
    for (int i = 0; i < 5; ++i) {
        open.push_back(std::make_unique<FrameClient>(server.포트()));
        open.back()->날것보내기(
            v1(QByteArray("192.0.2." + QByteArray::number(10 + i)).constData(), 1000 + i));
        open.back()->보내기(코드_버젼);
        EXPECT_TRUE(open.back()->받기().has_value()) << i;
    }
    // A third connection of one client is one too many.
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<FrameClient>(server.포트()));
        open.back()->날것보내기(v1("192.0.2.99", 2000 + i));
        open.back()->보내기(코드_버젼);
        if (i < 2) {
            EXPECT_TRUE(open.back()->받기().has_value()) << i;
        } else {
            EXPECT_TRUE(open.back()->닫힘기다리기());
        }
    }
    // The closed ones give their places back.
    open.clear();
    FrameClient again(server.포트());
    again.날것보내기(v1("192.0.2.99", 3000));
    again.보내기(코드_버젼);
    EXPECT_TRUE(again.받기().has_value());
    ASSERT_EQ(server.멈추기(), 0);
    EXPECT_TRUE(server.로그().contains(
        QStringLiteral("refused 192.0.2.99:2002: 2 connections open from that address")))
        << server.로그().toStdString();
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
        FrameClient peer(server.포트(), "127.0.0.1", c.from);
        peer.날것보내기(c.bytes);
        EXPECT_TRUE(peer.닫힘기다리기(30'000));
        EXPECT_TRUE(server.로그기다리기(QString::fromLatin1(c.logged).arg(peer.로컬포트())))
            << server.로그().toStdString();
    }
    // Another host sending frames is served as ever, a byte at a time included.
    FrameClient launcher(server.포트(), "127.0.0.1", "127.0.0.4");
    for (const char ch : 전송프레임(코드_버젼, {})) {
        launcher.날것보내기(QByteArray(1, ch));
    }
    EXPECT_TRUE(launcher.받기().has_value());
    EXPECT_EQ(server.멈추기(), 0);
}

TEST(Memberd, WithoutTrustedProxiesAPROXYLineIsJustABadFrame) {
    MemberStore store;
    MemberdProcess server({QStringLiteral("--db"), store.path()});
    FrameClient peer(server.포트());
    peer.날것보내기(v1("203.0.113.7", 1) + 전송프레임(코드_버젼, {}));
    // The header is no frame; the request after it, cut by the launcher's rule with the
    // header in front, is not one either, and the connection stays open.
    peer.보내기(코드_버젼);
    EXPECT_TRUE(peer.받기().has_value());
    EXPECT_EQ(server.멈추기(), 0);
    EXPECT_FALSE(server.로그().contains(QStringLiteral("PROXY header")));
}

TEST(Memberd, BadTrustedProxyRangesStopTheStartWithTheirName) {
    for (const char* ranges : {"10.0.0.0/33", "10.0.0.1/8", "balancer.example", "10.0.0.0/8,"}) {
        QProcess p;
        p.start(프로그램경로(QStringLiteral("dorvan-memberd")),
                {QStringLiteral("--trusted-proxy"), QString::fromLatin1(ranges)});
        ASSERT_TRUE(p.waitForFinished(30'000));
        EXPECT_EQ(p.exitCode(), 2) << ranges;
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                        .contains(QStringLiteral("--trusted-proxy: \"")))
            << ranges;
    }
}

} // namespace
