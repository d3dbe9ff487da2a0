/*
 * Starts the membership server as a child with its stderr in a log file inside a per-object
 * temporary folder, learns its port by polling that log, and runs the admin tool to completion
 * with file-backed standard streams. The server is asked for port 0 on loopback, so the chosen
 * port is known only from its log line; construction blocks until that line appears or the child
 * exits, within 30 seconds. One process-wide output check, set through setOutputCheck, sees each
 * server's log when the object is destroyed.
 */
#include "tests/support/memberd.h"

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>

QString programPath(const QString& name) {
    return QStringLiteral(DORVAN_BINARY_DIR "/server/") + name;
}

MemberdProcess::MemberdProcess(const QStringList& args, const QProcessEnvironment& env, int fdLimit,
                               const QString& program) {
    logPath_ = dir_.filePath(QStringLiteral("memberd.log"));
    ChildProcess::Options options;
    options.environment = env;
    options.stderrPath = logPath_;
    options.fdLimit = fdLimit;
    proc_ = std::make_unique<ChildProcess>(
        program.isEmpty() ? programPath(QStringLiteral("dorvan-memberd")) : program,
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + args, options);
    // Captures the digits of a log text such as "(port 40123)", giving 40123.
    static const QRegularExpression portLine(QStringLiteral("\\(port (\\d+)\\)"));
    QRegularExpressionMatch m;
    waitUntil(
        [&] {
            m = portLine.match(logText());
            // Ending the wait on child exit spares 30 s for a server that died at start; the match
            // test below tells the two outcomes apart.
            return m.hasMatch() || !proc_->running();
        },
        std::chrono::seconds(30));
    if (!m.hasMatch()) {
        throw DorvanError(QStringLiteral("dorvan-memberd did not come up:\n%1").arg(logText()));
    }
    port_ = quint16(m.captured(1).toUInt());
}

namespace {
MemberdProcess::OutputCheck g출력검사 = nullptr;
} // namespace

void MemberdProcess::setOutputCheck(OutputCheck check) {
    g출력검사 = check;
}

// The child is killed and reaped if it still runs. Its output lives in this object's folder,
// so it is looked at here, before the folder goes.
MemberdProcess::~MemberdProcess() {
    // With no check installed the log is not read at all.
    if (g출력검사 != nullptr) {
        g출력검사(*this, logText());
    }
}

QString MemberdProcess::logText() const {
    return readFileText(logPath_);
}

bool MemberdProcess::waitForLog(const QString& needle, int timeoutMs) const {
    return waitUntil([&] { return logText().contains(needle); },
                     std::chrono::milliseconds(timeoutMs));
}

int MemberdProcess::stop(int timeoutMs) {
    // SIGTERM gives the server its orderly shutdown first; SIGKILL comes only after timeoutMs, and
    // then -1 is returned whatever the exit.
    proc_->signal(SIGTERM);
    if (!proc_->waitForFinished(timeoutMs)) {
        proc_->signal(SIGKILL);
        proc_->waitForFinished(10'000);
        return -1;
    }
    return proc_->exitCode();
}

AdminResult runAdmin(const QStringList& args, const QByteArray& input) {
    // Holds the three stream files; it is removed on return, after their text has been read.
    QTemporaryDir dir;
    ChildProcess::Options options;
    options.stdinPath = dir.filePath(QStringLiteral("in"));
    options.stdoutPath = dir.filePath(QStringLiteral("out"));
    options.stderrPath = dir.filePath(QStringLiteral("err"));
    QFile in(options.stdinPath);
    AdminResult r;
    // A failed or short write of the input returns exitCode -1 without running the tool, which
    // MemberStore::admin counts as a failure.
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size()) {
        return r;
    }
    in.close();
    ChildProcess p(programPath(QStringLiteral("dorvan-admin")), args, options);
    // A run past 60 s also leaves exitCode at -1, with no output or errors read.
    if (!p.waitForFinished(60'000)) {
        return r; // killed and reaped by p's destructor
    }
    r.exitCode = p.exitCode();
    r.output = readFileText(options.stdoutPath);
    r.errors = readFileText(options.stderrPath);
    return r;
}
