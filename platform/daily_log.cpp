/*
 * Builds the day's log path, makes its folder only when the file is not there yet, and appends one
 * stamped line encoded through the current code page; any throw or failed open loses the line
 * silently.
 */
#include "platform/daily_log.h"

#include "platform/codepage.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

void appendDailyLog(const QString& exeDir, const QString& suffix, const QString& line) noexcept {
    try {
        // exeDir is joined with no separator, so it must already end in one.
        const QString folder = exeDir + QStringLiteral("Log/");
        const QString path = folder + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                             QLatin1Char('_') + suffix + QStringLiteral(".log");
        QFile file(path);
        if (!file.exists()) {
            QDir().mkpath(folder);
        }
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            file.write(codepage::encode(
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")) +
                QStringLiteral(":: ") + line + QStringLiteral("\r\n")));
            file.close();
        }
    } catch (...) {
    }
}
