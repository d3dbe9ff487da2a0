#include "tests/support/files.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "tests/support/child_process.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString readFileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QString communicationLogPath(const QString& exeDir) {
    return QDir(exeDir).filePath(QStringLiteral("Log/") +
                                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                 QStringLiteral("_SMS.log"));
}

QString communicationLog(const QString& exeDir) {
    QFile f(communicationLogPath(exeDir));
    return f.open(QIODevice::ReadOnly) ? codepage::decode(f.readAll()) : QString();
}

// Through posix_spawn, not QProcess: see tests/support/child_process.h.
int chattr(const QString& flag, const QString& path) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (program.isEmpty()) {
        return -1;
    }
    try {
        ChildProcess p(program, {flag, path}, {});
        return p.waitForFinished(30'000) ? p.exitCode() : -1;
    } catch (const DorvanError&) {
        return -1;
    }
}
