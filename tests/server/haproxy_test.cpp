// Two dorvan-memberd on one PostgreSQL behind a real HAProxy (mode tcp, send-proxy-v2), as the
// README tells operators to run them: clients from several 127.x addresses each keep their own
// per-address limits and appear under their own address in the logs and the login history.

#include "fresh_store.h"
#include "server/회원규칙.h"
#include "support/haproxy.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"

#include <gtest/gtest.h>

namespace {

class BehindHaproxy : public ::testing::Test {
protected:
    void SetUp() override {
        program = haproxy찾기();
        if (program.isEmpty()) {
            GTEST_SKIP() << "haproxy is not installed (scripts/setup installs it)";
        }
    }
    QStringList args() const {
        return {QStringLiteral("--db"), db, QStringLiteral("--trusted-proxy"),
                QStringLiteral("127.0.0.1")};
    }
    QString program;
    QString db = freshStore();
};

TEST_F(BehindHaproxy, ClientsKeepTheirOwnLimitsLogLinesAndLoginRecords) {
    ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"),
                        QStringLiteral("kim")},
                       "secret-kim\n")
                  .exitCode,
              0);
    MemberdProcess first(args());
    MemberdProcess second(args());
    HaproxyProcess haproxy(program, {first.port(), second.port()});

    // Six sign-ups from each of three hosts within the minute: five each are accepted, not five
    // in all. Each host's six go over one connection, so they meet one server's count.
    const char* hosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (const char* host : hosts) {
        FrameClient launcher(haproxy.port(), "127.0.0.1", host);
        QByteArray burst;
        for (int i = 0; i < 6; ++i) {
            burst += 전송프레임(
                코드_회원가입, signupBody(QStringLiteral("%1-%2").arg(QLatin1String(host)).arg(i)));
        }
        launcher.sendRaw(burst);
        for (int i = 0; i < 6; ++i) {
            const auto r = launcher.receive(60'000);
            ASSERT_TRUE(r) << host << " sign-up " << i;
            EXPECT_EQ(r->value(QStringLiteral("결과")), i < 5 ? 결과문::성공 : 결과문::가입제한)
                << host << " sign-up " << i;
        }
    }
    quint16 loginPort = 0;
    {
        FrameClient launcher(haproxy.port(), "127.0.0.1", "127.0.0.5");
        loginPort = launcher.localPort();
        launcher.send(코드_로그인,
                      requestBody({{QStringLiteral("아이디"), QStringLiteral("kim")},
                                   {QStringLiteral("암호"), QStringLiteral("secret-kim")}}));
        const auto r = launcher.receive(30'000);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::성공);
    }
    const AdminResult show = runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"),
                                       QStringLiteral("show"), QStringLiteral("kim")});
    EXPECT_TRUE(show.output.contains(QStringLiteral("127.0.0.5:%1").arg(loginPort)))
        << show.output.toStdString();

    ASSERT_EQ(first.stop(), 0);
    ASSERT_EQ(second.stop(), 0);
    const QString logs = first.logText() + second.logText();
    for (const char* host : hosts) {
        EXPECT_TRUE(logs.contains(QStringLiteral("connected %1:").arg(QLatin1String(host))))
            << host;
        EXPECT_TRUE(logs.contains(QStringLiteral("sign-up from %1:").arg(QLatin1String(host))))
            << host;
    }
    // The balancer spread the clients over both servers.
    EXPECT_TRUE(first.logText().contains(QStringLiteral(" via 127.0.0.1:")));
    EXPECT_TRUE(second.logText().contains(QStringLiteral(" via 127.0.0.1:")));
}

TEST_F(BehindHaproxy, AHeaderFromAnAddressNotTrustedIsRefused) {
    MemberdProcess server(args());
    HaproxyProcess haproxy(program, {server.port()});
    // Through the balancer: served.
    FrameClient launcher(haproxy.port(), "127.0.0.1", "127.0.0.2");
    launcher.send(코드_버젼);
    EXPECT_TRUE(launcher.receive().has_value());
    // Straight to the server from another host, claiming to be a balancer: closed.
    FrameClient forger(server.port(), "127.0.0.1", "127.0.0.3");
    forger.sendRaw("PROXY TCP4 203.0.113.7 127.0.0.1 1 31058\r\n");
    EXPECT_TRUE(forger.waitClosed());
    EXPECT_TRUE(server.waitForLog(
        QStringLiteral("refused 127.0.0.3:%1: PROXY header from an address not trusted")
            .arg(forger.localPort())))
        << server.logText().toStdString();
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
