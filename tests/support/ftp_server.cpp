/*
 * Runs the Python FTP server as a child process, turning options into command-line flags. Its
 * stdout and stderr go to files in a private temporary folder. The constructor learns the port
 * from that stdout; sent and log reread the files on each call.
 */
#include "tests/support/ftp_server.h"

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

#include <QFile>
#include <csignal>

FtpServerProcess::FtpServerProcess(const Options& options) {
    if (options.dir.isEmpty()) {
        throw DorvanError(QStringLiteral("The FTP server needs a folder to serve."));
    }
    ChildProcess::Options child;
    child.stdoutPath = outputDir_.filePath(QStringLiteral("port"));
    child.stderrPath = outputDir_.filePath(QStringLiteral("log"));
    QStringList args{QStringLiteral(DORVAN_SOURCE_DIR "/tests/support/ftp_server.py"),
                     QStringLiteral("--port"),
                     QString::number(options.port),
                     QStringLiteral("--user"),
                     options.user,
                     QStringLiteral("--password"),
                     options.password,
                     QStringLiteral("--dir"),
                     options.dir};
    // Options left at their defaults pass no flag; list options repeat their flag once per entry.
    for (const QString& suffix : options.trickle) {
        args << QStringLiteral("--trickle") << suffix;
    }
    for (const QString& size : options.sizes) {
        args << QStringLiteral("--size") << size;
    }
    if (options.cutAfter > 0) {
        args << QStringLiteral("--cut-after") << QString::number(options.cutAfter);
    }
    if (options.countBytes) {
        args << QStringLiteral("--count") << outputDir_.filePath(QStringLiteral("sent"));
    }
    if (options.noRest) {
        args << QStringLiteral("--no-rest");
    }
    if (options.throttle > 0) {
        args << QStringLiteral("--throttle") << QString::number(options.throttle);
    }
    proc_ = std::make_unique<ChildProcess>(QStringLiteral("/usr/bin/python3"), args, child);

    // The first line of stdout is the port, printed once the server listens.
    waitUntil(
        [&] {
            const QString out = readFileText(child.stdoutPath);
            // Only a complete line is parsed, never a port half written; an exited child ends the
            // wait early.
            if (out.endsWith(u'\n')) {
                port_ = quint16(out.trimmed().toUInt());
                return true;
            }
            return !proc_->running();
        },
        std::chrono::seconds(30));
    // Still 0 after the wait means a time-out, an early exit or output that is not a number; the
    // server's stderr goes into the error.
    if (port_ == 0) {
        throw DorvanError(QStringLiteral("The FTP server did not come up:\n%1")
                              .arg(readFileText(child.stderrPath)));
    }
}

FtpServerProcess::~FtpServerProcess() = default;

qint64 FtpServerProcess::sent(const QString& name) const {
    const QStringList lines =
        readFileText(outputDir_.filePath(QStringLiteral("sent"))).split(u'\n');
    for (const QString& line : lines) {
        // Each line is 'NAME COUNT'; splitting at the last space keeps names with spaces whole, so
        // 'a b.bin 1200' gives 1200 for 'a b.bin'. An unknown name or missing file gives 0.
        if (line.section(u' ', 0, -2) == name) {
            return line.section(u' ', -1).toLongLong();
        }
    }
    return 0;
}

QString FtpServerProcess::log() const {
    return readFileText(outputDir_.filePath(QStringLiteral("log")));
}

void FtpServerProcess::stop() {
    proc_->signal(SIGTERM);
    // A server still running 30 seconds after SIGTERM is killed.
    if (!proc_->waitForFinished(30'000)) {
        kill();
    }
}

void FtpServerProcess::kill() {
    proc_->signal(SIGKILL);
    proc_->waitForFinished(30'000);
}
