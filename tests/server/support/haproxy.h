#pragma once
// A real HAProxy for the tests: in the foreground on 127.0.0.1, with a configuration file of its
// own, in front of the given servers (mode tcp, PROXY protocol v2); stopped when the test ends.

#include "tests/support/child_process.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Where haproxy is installed; empty when it is not.
QString haproxy찾기();

struct HaproxyBackend {
    quint16 port = 0;
    // The server's metrics port, where HAProxy checks GET /health.
    quint16 healthPort = 0;
};

class HaproxyProcess {
public:
    // No health checks: every server is taken to be up.
    HaproxyProcess(const QString& program, const std::vector<quint16>& servers);
    // The README's setup: /health checked every checkIntervalMs, a server out after two
    // failed checks and back after two good ones, a connection its server refuses sent to
    // another.
    HaproxyProcess(const QString& program, const std::vector<HaproxyBackend>& servers,
                   int checkIntervalMs);
    ~HaproxyProcess();
    quint16 port() const { return port_; }
    QString logText() const;

private:
    QTemporaryDir dir_;
    QString logPath_;
    quint16 port_ = 0;
    std::unique_ptr<ChildProcess> proc_;
};
