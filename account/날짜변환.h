#pragma once
#include <QDateTime>
#include <QString>

// An ISO 8601 date-time text (a date, optionally "T" and a time, optionally a zone designator;
// extended or basic form; a date alone means midnight) as a UTC date-time. A zone offset is
// applied to reach UTC; a text without a designator, or with "Z", is taken as written.
// Throws DorvanError for a text that is not such a date-time.
QDateTime iso8601ToUtc(const QString& text);
