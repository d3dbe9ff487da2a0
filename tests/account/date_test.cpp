/*
 * Checks that iso8601ToUtc turns each accepted ISO 8601 form into a UTC QDateTime and throws
 * DorvanError on anything else.
 */
#include "account/날짜변환.h"
#include "platform/error.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerDate, ConvertsToUtc) {
    // An offset is taken away to reach UTC (09:00+09:00 gives 00:00; 22:00-05:30 on 31 December
    // gives 03:30 on 1 January), while text without an offset, or a bare date, reads as UTC.
    const struct {
        const char* text;
        QDateTime utc;
    } cases[] = {
        {"2026-12-12T09:00:00+09:00", QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC)},
        {"2026-12-12T09:00:00", QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC)},
        {"2026-12-12T09:00:00Z", QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC)},
        {"2026-12-12T01:30:00+09:00", QDateTime(QDate(2026, 12, 11), QTime(16, 30), Qt::UTC)},
        {"2026-12-31T22:00:00-05:30", QDateTime(QDate(2027, 1, 1), QTime(3, 30), Qt::UTC)},
        {"2026-12-12T09:00:00.250+0900",
         QDateTime(QDate(2026, 12, 12), QTime(0, 0, 0, 250), Qt::UTC)},
        {"20261212T0900+09", QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC)},
        {"2026-12-12", QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC)},
        {"2026-12-12T09:15", QDateTime(QDate(2026, 12, 12), QTime(9, 15), Qt::UTC)},
    };
    for (const auto& c : cases) {
        const QDateTime got = iso8601ToUtc(QString::fromLatin1(c.text));
        EXPECT_EQ(got, c.utc) << c.text << " gave "
                              << got.toString(Qt::ISODateWithMs).toStdString();
        // QDateTime equality compares instants, so the time spec needs its own check.
        EXPECT_EQ(got.timeSpec(), Qt::UTC) << c.text;
    }
}

TEST(ServerDate, RejectsWhatIsNotADateTime) {
    // Empty text, words, an impossible month, day or hour, an offset past 24 hours and trailing
    // text.
    for (const char* bad : {"", "yesterday", "2026-13-01", "2026-02-30T00:00", "2026-12-12T25:00",
                            "2026-12-12T09:00+25:00", "2026-12-12 trailing"}) {
        EXPECT_THROW(iso8601ToUtc(QString::fromLatin1(bad)), DorvanError) << bad;
    }
}

} // namespace
