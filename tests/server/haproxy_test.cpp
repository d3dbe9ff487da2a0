// Two dorvan-memberd on one PostgreSQL behind a real HAProxy (mode tcp, send-proxy-v2), as the
// README tells operators to run them: clients from several 127.x addresses each keep their own
// per-address limits and appear under their own address in the logs and the login history.

#include "fresh_store.h"
#include "platform/error.h"
#include "server/회원규칙.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/free_port.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString haproxy찾기() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    if (found.isEmpty()) {
        // Debian puts it in sbin, which a plain user's PATH may lack.
        found = QStandardPaths::findExecutable(
            QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                        QStringLiteral("/usr/local/sbin")});
    }
    return found;
}

// HAProxy in the foreground on 127.0.0.1 with a configuration file of its own, in front of
// the given servers; stopped when the test ends.
class HaproxyProcess {
public:
    HaproxyProcess(const QString& program, const std::vector<quint16>& servers) {
        port_ = freeLoopbackPort();
        QString config = QStringLiteral("global\n"
                                        "    maxconn 1000\n"
                                        "defaults\n"
                                        "    mode tcp\n"
                                        "    timeout connect 5s\n"
                                        "    timeout client 60s\n"
                                        "    timeout server 60s\n"
                                        "frontend members\n"
                                        "    bind 127.0.0.1:%1\n"
                                        "    default_backend memberd\n"
                                        "backend memberd\n"
                                        "    balance roundrobin\n")
                             .arg(port_);
        for (std::size_t i = 0; i < servers.size(); ++i) {
            config += QStringLiteral("    server m%1 127.0.0.1:%2 send-proxy-v2\n")
                          .arg(i)
                          .arg(servers[i]);
        }
        const QString configPath = dir_.filePath(QStringLiteral("haproxy.cfg"));
        QFile f(configPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
            throw DorvanError(QStringLiteral("cannot write %1").arg(configPath));
        }
        f.close();
        logPath_ = dir_.filePath(QStringLiteral("haproxy.log"));
        ChildProcess::Options options;
        options.stderrPath = logPath_;
        options.stdoutPath = dir_.filePath(QStringLiteral("haproxy.out"));
        options.workingDirectory = dir_.path();
        // -db: stay in the foreground, no daemon, so the test owns the process.
        proc_ = std::make_unique<ChildProcess>(
            program, QStringList{QStringLiteral("-db"), QStringLiteral("-f"), configPath}, options);
        const bool up = waitUntil([&] {
            if (!proc_->running()) {
                return true;
            }
            try {
                FrameClient probe(port_);
                return true;
            } catch (const DorvanError&) {
                return false;
            }
        });
        if (!up || !proc_->running()) {
            throw DorvanError(
                QStringLiteral("haproxy did not come up:\n%1").arg(readFileText(logPath_)));
        }
    }
    ~HaproxyProcess() {
        proc_->signal(SIGTERM);
        proc_->waitForFinished(10'000);
    }
    quint16 port() const { return port_; }

private:
    QTemporaryDir dir_;
    QString logPath_;
    quint16 port_ = 0;
    std::unique_ptr<ChildProcess> proc_;
};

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
