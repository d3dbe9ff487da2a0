/*
 * Starts a test's child program with posix_spawn, with its standard streams opened from given
 * files or /dev/null, an optional working directory and, when asked, a descriptor limit applied
 * through prlimit. The constructor spawns, and reap collects the exit status once: without
 * blocking from running, waitForFinished and signal, and blocking from the destructor after a
 * SIGKILL. finished_ keeps waitpid from being called again on a pid already reaped.
 */
#include "tests/support/child_process.h"

#include "platform/error.h"
#include "tests/support/wait.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Builds the null-terminated pointer array that posix_spawn wants; the pointers point into
// storage's buffers, so storage must stay alive and unchanged until the spawn call returns.
std::vector<char*> pointers(std::vector<QByteArray>& storage) {
    std::vector<char*> out;
    for (QByteArray& s : storage) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// An empty path becomes /dev/null, so each of the child's three standard streams is opened from a
// file.
QByteArray pathOrNull(const QString& path) {
    return path.isEmpty() ? QByteArray("/dev/null") : path.toLocal8Bit();
}

} // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& args,
                           const Options& options) {
    std::vector<QByteArray> argv;
    if (options.fdLimit > 0) {
        // The limit must hold from the child's first instruction on; prlimit sets it, then execs.
        argv.push_back("prlimit");
        argv.push_back("--nofile=" + QByteArray::number(options.fdLimit) + ":" +
                       QByteArray::number(options.fdLimit));
        argv.push_back("--");
    }
    argv.push_back(program.toLocal8Bit());
    for (const QString& a : args) {
        argv.push_back(a.toLocal8Bit());
    }
    std::vector<QByteArray> envStorage;
    // The environment goes over as NAME=value strings, the form posix_spawn's envp takes.
    for (const QString& e : options.environment.toStringList()) {
        envStorage.push_back(e.toLocal8Bit());
    }
    std::vector<char*> argvPtrs = pointers(argv);
    std::vector<char*> envPtrs = pointers(envStorage);

    const QByteArray in = pathOrNull(options.stdinPath);
    const QByteArray out = pathOrNull(options.stdoutPath);
    const QByteArray err = pathOrNull(options.stderrPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens run in the child before exec, on descriptors 0, 1 and 2; output files are
    // created or truncated with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const QByteArray cwd = options.workingDirectory.toLocal8Bit();
    if (!cwd.isEmpty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
    }
    // prlimit is looked up on PATH by posix_spawnp, while program goes to posix_spawn as a path,
    // which is not searched.
    const int rc = options.fdLimit > 0 ? posix_spawnp(&pid_, "prlimit", &actions, nullptr,
                                                      argvPtrs.data(), envPtrs.data())
                                       : posix_spawn(&pid_, argv[0].constData(), &actions, nullptr,
                                                     argvPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno, so rc goes to
    // systemError.
    if (rc != 0) {
        pid_ = -1;
        throw DorvanError(QStringLiteral("cannot start %1: %2").arg(program, systemError(rc)));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !finished_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// With WNOHANG waitpid returns 0 while the child runs, leaving finished_ false; a child ended by a
// signal records -1 as its exit code.
void ChildProcess::reap(bool block) {
    if (finished_ || pid_ <= 0) {
        return;
    }
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
        finished_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

bool ChildProcess::running() {
    reap(false);
    return !finished_;
}

bool ChildProcess::waitForFinished(int timeoutMs) {
    return waitUntil([this] { return !running(); }, std::chrono::milliseconds(timeoutMs));
}

// Only a child not yet reaped is signalled, so kill never reaches a pid that is no longer this
// child's.
void ChildProcess::signal(int sig) {
    if (running()) {
        ::kill(pid_, sig);
    }
}
