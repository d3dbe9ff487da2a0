/*
 * Parses ISO 8601 text with one anchored regex, then builds and checks the date, the time and the
 * zone offset in that order. The first part that fails throws DorvanError.
 */
#include "account/날짜변환.h"

#include "platform/error.h"

#include <QRegularExpression>

QDateTime iso8601ToUtc(const QString& text) {
    // date: YYYY-MM-DD or YYYYMMDD; time: hh[:mm[:ss[.fff]]] or hh[mm[ss[.fff]]];
    // zone: Z, ±hh, ±hh:mm, ±hhmm.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-?(\d{2})-?(\d{2}))"
                       R"((?:T(\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d{1,9}))?)?)?)"
                       R"((Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    // Surrounding whitespace is ignored. Captures 4 to 8 are empty when the time or the zone is
    // absent.
    const QRegularExpressionMatch m = re.match(text.trimmed());
    // fail only throws. Its QDateTime return type lets each failure read as return fail().
    const auto fail = [&]() -> QDateTime {
        throw DorvanError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    };
    if (!m.hasMatch()) {
        return fail();
    }
    // The regex accepts any two digits, so "2023-02-30" matches but is rejected here.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        return fail();
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (m.capturedLength(4) > 0) {
        hour = m.captured(4).toInt();
        minute = m.capturedLength(5) > 0 ? m.captured(5).toInt() : 0;
        second = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
        if (m.capturedLength(7) > 0) {
            // Only milliseconds are kept, with no rounding: ".5" becomes 500 and ".123456" becomes
            // 123.
            msec = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
        }
    }
    QDateTime result;
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        // 24:00 is the end of the day, the next midnight.
        result = QDateTime(date.addDays(1), QTime(0, 0), Qt::UTC);
    } else {
        // Any other hour above 23, or 24 with nonzero minutes or seconds, fails here.
        const QTime time(hour, minute, second, msec);
        if (!time.isValid()) {
            return fail();
        }
        result = QDateTime(date, time, Qt::UTC);
    }
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int zh = digits.left(2).toInt();
        const int zm = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (zh > 23 || zm > 59) {
            return fail();
        }
        // "+09:30" and "+0930" reduce to the same digits. Subtracting the offset reaches UTC:
        // 10:00+09 becomes 01:00, and 10:00-05 becomes 15:00.
        result = result.addSecs(-sign * (zh * 3600 + zm * 60));
    }
    return result;
}
