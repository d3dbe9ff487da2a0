// A reply frame as the launcher takes it apart: 스트림압축풀기 (with the default cap and with a
// small one), then the body as text and as a name=value list.

#include "fuzz/check.h"
#include "link/ServerUtil.h"

#include <cstddef>
#include <cstdint>

namespace {

void readBody(const TStringStream& frame) {
    NameValueList list;
    list.setText(본문텍스트(frame));
    // Lines never hold a line break or a NUL, so the list survives its own text.
    NameValueList again;
    again.setText(list.text());
    FUZZ_CHECK(again.lines() == list.lines());
    for (const QString& line : list.lines()) {
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) {
            const QString name = line.left(eq);
            (void)list.value(name);
            NameValueList changed = list;
            changed.setValue(name, QStringLiteral("v"));
            FUZZ_CHECK(changed.value(name) == QStringLiteral("v"));
        }
    }
    (void)list.value(QStringLiteral("블럭"));
    (void)list.value(QStringLiteral("결과"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    TStringStream frame(input);
    스트림압축풀기(frame);
    FUZZ_CHECK(frame.position() == 0);
    readBody(frame);

    // The server's form: a small cap tells a body that is too big from one that is corrupt, and
    // a body within the cap reads exactly as without one.
    constexpr qsizetype kSmallCap = 1024;
    TStringStream capped(input);
    const 압축풀기결과 why = 스트림압축풀기(capped, kSmallCap);
    if (why == 압축풀기결과::성공) {
        FUZZ_CHECK(capped.bytes() == frame.bytes());
        FUZZ_CHECK(capped.size() - qMin(capped.size(), kCodeLength) <= kSmallCap);
    } else {
        FUZZ_CHECK(capped.size() == 0);
        if (why == 압축풀기결과::손상) {
            FUZZ_CHECK(frame.size() == 0);
        }
    }

    // What decompressed compresses back into a frame that decompresses to the same bytes.
    if (frame.size() > 0) {
        TStringStream round(frame.bytes());
        스트림압축(round);
        스트림압축풀기(round);
        FUZZ_CHECK(round.bytes() == frame.bytes());
    }
    return 0;
}
