#include "tests/support/memberd.h"

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

QString programPath(const QString& name) {
    return QStringLiteral(DORVAN_BINARY_DIR "/server/") + name;
}

MemberdProcess::MemberdProcess(const QStringList& args, const QProcessEnvironment& env,
                               int fdLimit) {
    logPath_ = dir_.filePath(QStringLiteral("memberd.log"));
    ChildProcess::Options options;
    options.environment = env;
    options.stderrPath = logPath_;
    options.fdLimit = fdLimit;
    proc_ = std::make_unique<ChildProcess>(
        programPath(QStringLiteral("dorvan-memberd")),
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + args, options);
    static const QRegularExpression portLine(QStringLiteral("\\(port (\\d+)\\)"));
    QRegularExpressionMatch m;
    waitUntil(
        [&] {
            m = portLine.match(logText());
            return m.hasMatch() || !proc_->running();
        },
        std::chrono::seconds(30));
    if (!m.hasMatch()) {
        throw DorvanError(QStringLiteral("dorvan-memberd did not come up:\n%1").arg(logText()));
    }
    port_ = quint16(m.captured(1).toUInt());
}

MemberdProcess::~MemberdProcess() = default; // the child is killed and reaped if it still runs

QString MemberdProcess::logText() const {
    return readFileText(logPath_);
}

bool MemberdProcess::waitForLog(const QString& needle, int timeoutMs) const {
    return waitUntil([&] { return logText().contains(needle); },
                     std::chrono::milliseconds(timeoutMs));
}

int MemberdProcess::stop() {
    proc_->signal(SIGTERM);
    if (!proc_->waitForFinished(30'000)) {
        proc_->signal(SIGKILL);
        proc_->waitForFinished(10'000);
        return -1;
    }
    return proc_->exitCode();
}

AdminResult runAdmin(const QStringList& args, const QByteArray& input) {
    QTemporaryDir dir;
    ChildProcess::Options options;
    options.stdinPath = dir.filePath(QStringLiteral("in"));
    options.stdoutPath = dir.filePath(QStringLiteral("out"));
    options.stderrPath = dir.filePath(QStringLiteral("err"));
    QFile in(options.stdinPath);
    AdminResult r;
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size()) {
        return r;
    }
    in.close();
    ChildProcess p(programPath(QStringLiteral("dorvan-admin")), args, options);
    if (!p.waitForFinished(60'000)) {
        return r; // killed and reaped by p's destructor
    }
    r.exitCode = p.exitCode();
    r.output = readFileText(options.stdoutPath);
    r.errors = readFileText(options.stderrPath);
    return r;
}

MemberStore::MemberStore() : path_(dir_.filePath(QStringLiteral("members.sqlite"))) {}

void MemberStore::admin(const QStringList& args, const QByteArray& input,
                        std::source_location where) const {
    const AdminResult r = runAdmin(QStringList{QStringLiteral("--db"), path_} + args, input);
    if (r.exitCode != 0) {
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "dorvan-admin " << args.join(QLatin1Char(' ')).toStdString() << " exited with "
            << r.exitCode << ": " << r.errors.toStdString();
    }
}

void MemberStore::addKimAndBlockedPark() const {
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")}, "secret-kim\n");
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("park")}, "secret-park\n");
    admin({QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("park")});
}
