/*
 * Runs a private PostgreSQL server for the tests and controls it. The constructor finds the newest
 * installed server programs and runs initdb into a temporary folder, as the postgres user when
 * running as root. It then starts the server. Every tool goes through run(), which waits for the
 * tool and throws on failure. pg_ctl always gets the same options from ctl(), so start, stop and
 * restart share one socket folder and one log. pause() and resume() signal the postmaster and its
 * direct children, which processes() finds in /proc. newDatabase() creates a numbered database and
 * returns a URL that reaches it through the socket.
 */
#include "postgres.h"

#include "platform/error.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// initdb makes this name the superuser. URL() and newDatabase() log in with it, and trust
// authentication means no password is asked.
const char kSuperuser[] = "dorvan";

QString programFolder() {
    // Debian keeps the server programs out of PATH, one folder per major version.
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The version folders sort in numbers, highest first, so "16" comes before "15", and "10" is
    // not put before "9" as plain text order would.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) {
            return bin;
        }
    }
    throw DorvanError(QStringLiteral("PostgreSQL's initdb was not found under /usr/lib/postgresql "
                                     "(scripts/setup installs the package \"postgresql\")"));
}

} // namespace

PostgresInstance::PostgresInstance() : dir_(QStringLiteral("/tmp/dorvan-pg-XXXXXX")) {
    if (!dir_.isValid()) {
        throw DorvanError(QStringLiteral("cannot make a temporary folder for PostgreSQL"));
    }
    bin_ = programFolder();
    data_ = dir_.filePath(QStringLiteral("data"));
    // Only an effective user ID of 0 switches to the postgres user. Any other user runs the tools
    // as itself.
    asPostgresUser_ = ::geteuid() == 0;
    if (asPostgresUser_) {
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr) {
            throw DorvanError(QStringLiteral(
                "running as root, but there is no \"postgres\" user to run PostgreSQL as"));
        }
        // Only the top folder changes owner. initdb, run as postgres, creates data inside it, and
        // the server writes its log and socket there.
        if (::chown(QFile::encodeName(dir_.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            throw DorvanError(
                QStringLiteral("cannot hand %1 to the postgres user").arg(dir_.path()));
        }
    }
    run(QStringLiteral("initdb"),
        {QStringLiteral("-D"), data_, QStringLiteral("-U"), QLatin1String(kSuperuser),
         QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
         QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    start();
}

// Because listen_addresses is empty, -p 5432 only names the socket file inside the folder. It can
// never clash with a real server's port. -w makes pg_ctl wait up to 60 seconds, so start returns
// only when the server accepts connections.
void PostgresInstance::ctl(const QStringList& args) const {
    // Unix socket only; durability is not under test here, speed is welcome.
    const QString options = QStringLiteral("-k %1 -c listen_addresses='' -p 5432 -c fsync=off "
                                           "-c full_page_writes=off -c max_connections=200")
                                .arg(dir_.path());
    run(QStringLiteral("pg_ctl"),
        QStringList{QStringLiteral("-D"), data_, QStringLiteral("-l"),
                    dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60")} +
            args);
}

void PostgresInstance::start() {
    ctl({QStringLiteral("start")});
    started_ = true;
}

void PostgresInstance::stop() {
    ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
    started_ = false;
}

void PostgresInstance::restart() {
    ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("restart")});
    started_ = true;
}

QList<pid_t> PostgresInstance::processes() const {
    // The postmaster's PID is the first line of its PID file; its children are the backends
    // and helpers, found by their parent in /proc.
    QFile pidFile(data_ + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("PostgreSQL is not running (no postmaster.pid)"));
    }
    // toInt() yields 0 if the first line is not a number. The list still starts with that value.
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    QList<pid_t> out{postmaster};
    // Only direct children of the postmaster are collected. Processes they start themselves are
    // not in the list.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == postmaster) {
            out << pid;
        }
    }
    return out;
}

void PostgresInstance::pause() {
    // The postmaster first, so that it starts no new backend meanwhile.
    for (const pid_t pid : processes()) {
        ::kill(pid, SIGSTOP);
    }
}

void PostgresInstance::resume() {
    // The list is walked backwards, so the children continue first and the postmaster last. This
    // mirrors the order in pause().
    const QList<pid_t> all = processes();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        ::kill(*it, SIGCONT);
    }
}

// This runs pg_ctl directly rather than through ctl(), so the -o server options are not passed.
// Both steps swallow exceptions, because a destructor must not throw.
PostgresInstance::~PostgresInstance() {
    if (started_) {
        try {
            resume(); // a test that failed while the server was stopped must not hang the stop
        } catch (...) {
        }
        try {
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (...) {
        }
    }
}

void PostgresInstance::run(const QString& program, const QStringList& args) const {
    // Through posix_spawn, not QProcess: the server under test logs from threads of its own in
    // this process, and ThreadSanitizer loses track of their locks around a vfork-style child.
    ChildProcess::Options options;
    options.workingDirectory = dir_.path();
    options.stdoutPath = dir_.filePath(QStringLiteral("tool.out"));
    options.stderrPath = dir_.filePath(QStringLiteral("tool.err"));
    const QString path = bin_ + QLatin1Char('/') + program;
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    // The runuser lookup happens on every call, but it only matters under root.
    if (asPostgresUser_ && runuser.isEmpty()) {
        throw DorvanError(QStringLiteral("runuser was not found on PATH"));
    }
    ChildProcess p =
        asPostgresUser_ ? ChildProcess(runuser,
                                       QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                   QStringLiteral("--"), path} +
                                           args,
                                       options)
                        : ChildProcess(path, args, options);
    // A tool that runs longer than 120 seconds counts as a failure, the same as a nonzero exit
    // code. The exception carries the tool's stdout and stderr.
    if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
        throw DorvanError(QStringLiteral("%1 failed: %2%3")
                              .arg(program,
                                   QString::fromLocal8Bit(readFileBytes(options.stdoutPath)),
                                   QString::fromLocal8Bit(readFileBytes(options.stderrPath))));
    }
}

QString PostgresInstance::URL(const QString& database) const {
    // libpq reads a host that is a folder path as the Unix socket folder, so this URL never uses
    // TCP.
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(database, dir_.path(), QLatin1String(kSuperuser));
}

QString PostgresInstance::newDatabase() {
    // The counter starts at 0 and is increased first, so the names run test1, test2 and so on,
    // unique within one instance.
    const QString name = QStringLiteral("test%1").arg(++next_);
    {
        // The fixed connection name means a leftover connection of the same name is replaced, not
        // added. The block ends before removeDatabase(), because Qt warns while a QSqlDatabase
        // copy of that connection still exists.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-fixture"));
        db.setHostName(dir_.path());
        db.setUserName(QLatin1String(kSuperuser));
        // A database cannot be created while connected to itself, so the request goes through the
        // maintenance database "postgres".
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            throw DorvanError(
                QStringLiteral("cannot reach the test PostgreSQL: %1").arg(db.lastError().text()));
        }
        QSqlQuery q(db);
        // The name is ours (a counter), never outside text.
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(name))) {
            throw DorvanError(
                QStringLiteral("CREATE DATABASE failed: %1").arg(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-fixture"));
    return URL(name);
}
