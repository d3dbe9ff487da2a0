#pragma once
// A child process for tests, started with posix_spawn. QProcess on this Qt starts children the
// vfork way (sharing this process's memory until exec), which ThreadSanitizer cannot follow: it
// then reports false races between the test's own threads. posix_spawn's child runs only
// glibc's own code before exec, so nothing of the sanitizer's state is touched.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class ChildProcess {
public:
    struct Options {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString stdinPath;        // empty: /dev/null
        QString stdoutPath;       // empty: /dev/null
        QString stderrPath;       // empty: /dev/null
        int fdLimit = 0;          // > 0: soft and hard RLIMIT_NOFILE of the child
        QString workingDirectory; // empty: this process's
    };

    // Throws DorvanError when the program cannot be started.
    ChildProcess(const QString& program, const QStringList& args, const Options& options);
    // Kills a child that still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // True once the child has ended within timeoutMs.
    bool waitForFinished(int timeoutMs);
    // The exit code of a child that exited; -1 when it was killed by a signal or still runs.
    int exitCode() const { return exitCode_; }
    void signal(int sig);

private:
    void reap(bool block);

    pid_t pid_ = -1;
    bool finished_ = false;
    int exitCode_ = -1;
};
