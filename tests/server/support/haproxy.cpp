/*
 * Starts a real HAProxy in front of test servers and stops it again, and finds its program on this
 * machine. The constructor writes a configuration file into its own temporary folder, starts
 * haproxy in the foreground with that file, and waits until its frontend accepts a connection.
 * Without health checks the servers take turns in round robin. With them, leastconn balancing,
 * retries and /health checks apply. The destructor sends SIGTERM and waits.
 */
#include "haproxy.h"

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/free_port.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QStandardPaths>
#include <csignal>

QString haproxy찾기() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    // PATH is searched first, so a haproxy found there wins over the sbin folders.
    if (found.isEmpty()) {
        // Debian puts it in sbin, which a plain user's PATH may lack.
        found = QStandardPaths::findExecutable(
            QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                        QStringLiteral("/usr/local/sbin")});
    }
    return found;
}

namespace {

// Every server gets a healthPort of 0, which is never written to the configuration because the
// delegating constructor passes a check interval of 0.
std::vector<HaproxyBackend> unchecked(const std::vector<quint16>& servers) {
    std::vector<HaproxyBackend> out;
    for (const quint16 port : servers) {
        out.push_back({port, 0});
    }
    return out;
}

} // namespace

HaproxyProcess::HaproxyProcess(const QString& program, const std::vector<quint16>& servers)
    : HaproxyProcess(program, unchecked(servers), 0) {}

HaproxyProcess::HaproxyProcess(const QString& program, const std::vector<HaproxyBackend>& servers,
                               int checkIntervalMs) {
    // The frontend binds to this loopback port, and the tests connect to it through port().
    port_ = freeLoopbackPort();
    QString config = QStringLiteral("global\n"
                                    "    maxconn 1000\n"
                                    "defaults\n"
                                    "    mode tcp\n"
                                    "    timeout connect 5s\n"
                                    "    timeout client 60s\n"
                                    "    timeout server 60s\n"
                                    "    timeout check 1s\n"
                                    "frontend members\n"
                                    "    bind 127.0.0.1:%1\n"
                                    "    default_backend memberd\n"
                                    "backend memberd\n")
                         .arg(port_);
    // A positive interval turns on health checks; zero or a negative value keeps plain round
    // robin.
    if (checkIntervalMs > 0) {
        config += QStringLiteral("    balance leastconn\n"
                                 "    option redispatch\n"
                                 "    retries 2\n"
                                 "    option httpchk GET /health\n"
                                 "    default-server inter %1ms fall 2 rise 2\n")
                      .arg(checkIntervalMs);
    } else {
        config += QStringLiteral("    balance roundrobin\n");
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        config +=
            QStringLiteral("    server m%1 127.0.0.1:%2 send-proxy-v2").arg(i).arg(servers[i].port);
        if (checkIntervalMs > 0) {
            config += QStringLiteral(" check port %1").arg(servers[i].healthPort);
        }
        config += QLatin1Char('\n');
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
    // The probe stops waiting as soon as haproxy exits, so a bad configuration fails at once
    // instead of after the whole timeout.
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
    // running() is checked again because the wait also ends when the process dies. Then logText()
    // shows haproxy's own error.
    if (!up || !proc_->running()) {
        throw DorvanError(QStringLiteral("haproxy did not come up:\n%1").arg(logText()));
    }
}

HaproxyProcess::~HaproxyProcess() {
    // Without this wait the temporary folder could be removed while haproxy still has its files
    // open.
    proc_->signal(SIGTERM);
    proc_->waitForFinished(10'000);
}

QString HaproxyProcess::logText() const {
    return readFileText(logPath_);
}
