#pragma once
// A private PostgreSQL server for the tests: initdb into a temporary folder, started with
// pg_ctl on a Unix socket in that folder (no TCP port, so nothing can clash), stopped and
// removed afterwards. PostgreSQL refuses to run as root, so under root (as in CI) its programs
// run as the "postgres" user that Debian's package creates, and the folder belongs to it.
// Any failure throws: the tests that need it fail rather than skip.

#include <QString>
#include <QTemporaryDir>

class PostgresInstance {
public:
    PostgresInstance();
    ~PostgresInstance();
    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    // A fresh, empty database and its URL for --db.
    QString newDatabase();
    QString URL(const QString& database) const;

private:
    void run(const QString& program, const QStringList& args) const;

    QTemporaryDir dir_;
    QString bin_;
    QString data_;
    bool asPostgresUser_ = false;
    bool started_ = false;
    int next_ = 0;
};
