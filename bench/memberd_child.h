#pragma once
// Starting the real dorvan-memberd for a benchmark: on 127.0.0.1 with a port of its choosing,
// its log in a file, the port read from the log line that announces it.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

// Starts memberd on the store db, with any further options; the port it listens on, or 0 when
// it did not come up within six seconds.
inline quint16 memberd시작(QProcess& server, const QString& memberd, const QString& db,
                           const QString& logPath, const QStringList& extra = {}) {
    server.setStandardErrorFile(logPath);
    server.start(memberd, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                      QStringLiteral("--db"), db} +
                              extra);
    for (int i = 0; i < 300; ++i) {
        QThread::msleep(20);
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly)) {
            const auto m = QRegularExpression(QStringLiteral("\\(port (\\d+)\\)"))
                               .match(QString::fromUtf8(log.readAll()));
            if (m.hasMatch()) {
                return quint16(m.captured(1).toUInt());
            }
        }
    }
    return 0;
}

// A process's resident memory in MB; -1 when it cannot be read.
inline double 메가바이트(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}
