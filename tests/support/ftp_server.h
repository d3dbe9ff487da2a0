#pragma once
// The test FTP server: tests/support/ftp_server.py (pyftpdlib under /usr/bin/python3) on
// 127.0.0.1 with one account whose home is a folder of the test's. Starting fails with the
// server's own output when it does not come up, pyftpdlib missing included.

#include "tests/support/child_process.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class FtpServerProcess {
public:
    struct Options {
        QString user = QStringLiteral("U");
        QString password = QStringLiteral("P");
        QString dir;             // the account's home; required
        quint16 port = 0;        // 0: a free port of the server's choosing
        int throttle = 0;        // > 0: downloads run at this many bytes a second
        QStringList trickle;     // files whose names end so are sent at one byte a second
        QStringList sizes;       // "NAME=BYTES": SIZE answers BYTES for NAME, whatever the file
        qint64 cutAfter = 0;     // > 0: the first retrieval of a file (no signature) breaks here
        bool countBytes = false; // keep count of the bytes sent of each file (sent())
        bool noRest = false;     // refuse REST: every retrieval starts at the file's start
    };

    explicit FtpServerProcess(const Options& options);
    ~FtpServerProcess(); // kills the server if it still runs
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    quint16 port() const { return port_; }
    bool running() { return proc_->running(); }
    // The bytes of `name` the retrievals sent in all, as of the last data connection closed
    // (countBytes).
    qint64 sent(const QString& name) const;
    // The server's log (pyftpdlib writes every command and reply it handles).
    QString log() const;
    // SIGTERM and wait.
    void stop();
    // SIGKILL and wait: every connection drops at once, mid-transfer included.
    void kill();

private:
    QTemporaryDir outputDir_;
    std::unique_ptr<ChildProcess> proc_;
    quint16 port_ = 0;
};
