// The server date as the launcher reads it: the reply body's text, decoded through the code
// page, handed to iso8601ToUtc. Whatever the server sends, the reader either refuses it with a
// DorvanError or gives a valid UTC date-time.

#include "account/날짜변환.h"
#include "fuzz/check.h"
#include "platform/codepage.h"
#include "platform/error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        codepage::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QDateTime utc;
    try {
        utc = iso8601ToUtc(text);
    } catch (const DorvanError&) {
        return 0;
    }
    FUZZ_CHECK(utc.isValid());
    // Dates on the wire are written in ASCII; digits of other scripts are no date of ours.
    for (const QChar ch : text.trimmed()) {
        FUZZ_CHECK(ch.unicode() < 0x80);
    }
    FUZZ_CHECK(utc.timeSpec() == Qt::UTC);
    // A date the reader accepted reads again, written in its own extended form, as the same.
    const QString again = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    if (utc.date().year() >= 1000 && utc.date().year() <= 9999) {
        FUZZ_CHECK(iso8601ToUtc(again) == utc);
    }
    return 0;
}
