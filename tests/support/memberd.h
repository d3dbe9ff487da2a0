#pragma once
// The real membership programs as child processes: dorvan-memberd on 127.0.0.1 with a port of
// its choosing, and dorvan-admin run to completion on a store of the test's. The benchmarks
// start the server through the same class (without MemberStore, which reports to GoogleTest).

#include "tests/support/child_process.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <source_location>

// Where the built programs are.
QString programPath(const QString& name);

// dorvan-memberd listening on 127.0.0.1, port 0; its stderr goes to a file.
class MemberdProcess {
public:
    // fdLimit > 0 caps the child's descriptors (soft and hard) before it starts; program: the
    // server to run, empty for the one built beside the tests. Throws DorvanError, with the
    // server's output, when it does not come up.
    MemberdProcess(const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   int fdLimit = 0, const QString& program = {});
    ~MemberdProcess();
    quint16 port() const { return port_; }
    QString logText() const;
    bool waitForLog(const QString& needle, int timeoutMs = 10'000) const;
    // SIGTERM and wait; the exit code, or -1 when it crashed or did not stop in time.
    int stop(int timeoutMs = 30'000);
    qint64 pid() const { return proc_ ? proc_->pid() : -1; }
    // Looks at the server's output when the object goes, before its folder does. Every test
    // binary installs one (tests/support/memberd_report.cpp) that prints the output when the
    // test failed; benchmarks install none.
    using OutputCheck = void (*)(const MemberdProcess& server, const QString& output);
    static void setOutputCheck(OutputCheck check);

private:
    QTemporaryDir dir_;
    QString logPath_;
    std::unique_ptr<ChildProcess> proc_;
    quint16 port_ = 0;
};

struct AdminResult {
    int exitCode = -1;
    QString output;
    QString errors;
};
// dorvan-admin with these arguments and this standard input, waited for.
AdminResult runAdmin(const QStringList& args, const QByteArray& input = {});

// A fresh SQLite member store in a temporary folder, for the real programs to share.
class MemberStore {
public:
    MemberStore();
    const QString& path() const { return path_; }
    // dorvan-admin on this store; anything but exit code 0 fails the calling test, at its line,
    // with what the tool said.
    void admin(const QStringList& args, const QByteArray& input = {},
               std::source_location where = std::source_location::current()) const;
    // The accounts most tests log in with: kim / secret-kim, and park / secret-park, blocked.
    void addKimAndBlockedPark() const;

private:
    QTemporaryDir dir_;
    QString path_;
};
