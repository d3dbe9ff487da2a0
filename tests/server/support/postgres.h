#pragma once
// A private PostgreSQL server for the tests: initdb into a temporary folder, started with
// pg_ctl on a Unix socket in that folder (no TCP port, so nothing can clash), stopped and
// removed afterwards. PostgreSQL refuses to run as root, so under root (as in CI) its programs
// run as the "postgres" user that Debian's package creates, and the folder belongs to it.
// Any failure throws: the tests that need it fail rather than skip.

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

class PostgresInstance {
public:
    PostgresInstance();
    ~PostgresInstance();
    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    // A fresh, empty database and its URL for --db.
    QString newDatabase();
    QString URL(const QString& database) const;

    // What an operator's week does to the database: each waits until it is done (a start
    // until the server accepts connections).
    void restart();
    void stop();
    void start();
    // Stops (SIGSTOP) or continues (SIGCONT) the server and every process of it, so that it
    // accepts nothing and answers nothing while its sockets stay open: a hung database.
    void pause();
    void resume();

private:
    void ctl(const QStringList& args) const;
    QList<pid_t> processes() const;

    void run(const QString& program, const QStringList& args) const;

    QTemporaryDir dir_;
    QString bin_;
    QString data_;
    bool asPostgresUser_ = false;
    bool started_ = false;
    int next_ = 0;
};

// The server hung for a scope: stopped on entry, continued on exit, whatever happens between.
class PausedPostgres {
public:
    explicit PausedPostgres(PostgresInstance& pg) : pg_(pg) { pg_.pause(); }
    ~PausedPostgres() { pg_.resume(); }
    PausedPostgres(const PausedPostgres&) = delete;
    PausedPostgres& operator=(const PausedPostgres&) = delete;

private:
    PostgresInstance& pg_;
};

// The PostgreSQL suite's one server, shared by its tests (defined by the suite's main).
PostgresInstance& testPostgres();
