#include "tests/support/memberd.h"

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

QString 프로그램경로(const QString& name) {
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
        프로그램경로(QStringLiteral("dorvan-memberd")),
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + args, options);
    static const QRegularExpression portLine(QStringLiteral("\\(port (\\d+)\\)"));
    QRegularExpressionMatch m;
    waitUntil(
        [&] {
            m = portLine.match(로그());
            return m.hasMatch() || !proc_->running();
        },
        std::chrono::seconds(30));
    if (!m.hasMatch()) {
        throw DorvanError(QStringLiteral("dorvan-memberd did not come up:\n%1").arg(로그()));
    }
    port_ = quint16(m.captured(1).toUInt());
}

MemberdProcess::~MemberdProcess() = default; // the child is killed and reaped if it still runs

QString MemberdProcess::로그() const {
    return readFileText(logPath_);
}

bool MemberdProcess::로그기다리기(const QString& needle, int timeoutMs) const {
    return waitUntil([&] { return 로그().contains(needle); }, std::chrono::milliseconds(timeoutMs));
}

int MemberdProcess::멈추기() {
    proc_->signal(SIGTERM);
    if (!proc_->waitForFinished(30'000)) {
        proc_->signal(SIGKILL);
        proc_->waitForFinished(10'000);
        return -1;
    }
    return proc_->exitCode();
}

관리결과 관리실행(const QStringList& args, const QByteArray& 입력) {
    QTemporaryDir dir;
    ChildProcess::Options options;
    options.stdinPath = dir.filePath(QStringLiteral("in"));
    options.stdoutPath = dir.filePath(QStringLiteral("out"));
    options.stderrPath = dir.filePath(QStringLiteral("err"));
    QFile in(options.stdinPath);
    관리결과 r;
    if (!in.open(QIODevice::WriteOnly) || in.write(입력) != 입력.size()) {
        return r;
    }
    in.close();
    ChildProcess p(프로그램경로(QStringLiteral("dorvan-admin")), args, options);
    if (!p.waitForFinished(60'000)) {
        return r; // killed and reaped by p's destructor
    }
    r.종료코드 = p.exitCode();
    r.출력 = readFileText(options.stdoutPath);
    r.오류 = readFileText(options.stderrPath);
    return r;
}

MemberStore::MemberStore() : path_(dir_.filePath(QStringLiteral("members.sqlite"))) {}

void MemberStore::admin(const QStringList& args, const QByteArray& input,
                        std::source_location where) const {
    const 관리결과 r = 관리실행(QStringList{QStringLiteral("--db"), path_} + args, input);
    if (r.종료코드 != 0) {
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "dorvan-admin " << args.join(QLatin1Char(' ')).toStdString() << " exited with "
            << r.종료코드 << ": " << r.오류.toStdString();
    }
}

void MemberStore::addKimAndBlockedPark() const {
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")}, "secret-kim\n");
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("park")}, "secret-park\n");
    admin({QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("park")});
}
