/*
 * Checks the code-page conversion in platform/codepage and the TStringStream built on it, mostly
 * through gtest parameter tables. Encoding turns each character the code page cannot hold into one
 * "?", and lenient decoding turns bad bytes into "?" and carries on. decodeExact refuses such
 * input instead. The remaining tests show that the result does not follow the C locale, that long
 * random input decodes through, that an unknown code page is refused, and how the stream reads,
 * writes and seeks in code-page bytes.
 */
#include "platform/TStringStream.h"
#include "platform/codepage.h"

#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Test names from the cases' names, blanks made underscores.
const auto caseName = [](const auto& info) {
    // gtest accepts only letters, digits and underscores in parameter names, so blanks must be
    // replaced.
    std::string n = info.param.name;
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
};

struct EncodeCase {
    const char* name;
    QString text;
    QByteArray bytes;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, EncodesThroughCp949AndBack) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(codepage::encode(c.text), c.bytes);
}

// The emoji, a surrogate pair in UTF-16, becomes a single "?", and so does a lone surrogate; NUL
// is kept as a byte and does not end the text.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    ::testing::Values(EncodeCase{"ascii", QStringLiteral("100001"), QByteArray("100001")},
                      EncodeCase{"hangul", QStringLiteral("성공"), QByteArray("\xBC\xBA\xB0\xF8")},
                      // Beyond EUC-KR: only the extended code page holds it.
                      EncodeCase{"extended", QStringLiteral("똠"), QByteArray("\x8C\x63")},
                      EncodeCase{"emoji",
                                 QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                   "b"),
                                 QByteArray("a?b")},
                      EncodeCase{"latin", QString::fromUtf8("caf\xC3\xA9"), QByteArray("caf?")},
                      EncodeCase{"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"),
                                 QByteArray("?x")},
                      EncodeCase{"nul kept", QString(QChar(0)) + QStringLiteral("z"),
                                 QByteArray("\0z", 2)},
                      EncodeCase{"empty", QString(), QByteArray()}),
    caseName);

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, BadBytesBecomeQuestionMarksAndConversionGoesOn) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(codepage::decode(c.bytes), c.text);
}

// A lead byte with a bad trail becomes one "?" and the trail is decoded on its own, a lead byte at
// the end becomes one "?", and an unassigned pair becomes one "?" covering both of its bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(
        DecodeCase{"hangul", QByteArray("\xBC\xBA\xB0\xF8"), QStringLiteral("성공")},
        DecodeCase{"invalid single byte",
                   QByteArray("a\xFF"
                              "b"),
                   QStringLiteral("a?b")},
        DecodeCase{"lead byte at end", QByteArray("ab\xB0"), QStringLiteral("ab?")},
        DecodeCase{"bad trail byte", QByteArray("\xB0\x01z"), QStringLiteral("?\x01z")},
        // pairs the converter steps over before it reports them
        DecodeCase{"unassigned pair at end", QByteArray("x\xA2\xE8"), QStringLiteral("x?")},
        DecodeCase{"unassigned pair then text", QByteArray("\xA2\xE8yz"), QStringLiteral("?yz")},
        DecodeCase{"empty", QByteArray(), QString()}),
    caseName);

struct ExactCase {
    const char* name;
    QByteArray bytes;
    std::optional<QString> text; // nothing: refused
};

class DecodeExactTest : public ::testing::TestWithParam<ExactCase> {};

// Where the lenient decoder guesses, the exact one gives nothing.
TEST_P(DecodeExactTest, GivesTheTextOnlyWhenEveryByteBelongsToIt) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(codepage::decodeExact(c.bytes), c.text);
}

// Empty input gives an empty string, not nothing, and "?" and NUL count as real characters, so
// only bytes that fit no character cause a refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeExactTest,
    ::testing::Values(ExactCase{"hangul", QByteArray("\xBC\xBA\xB0\xF8"), QStringLiteral("성공")},
                      ExactCase{"extended", QByteArray("\x8C\x63"), QStringLiteral("똠")},
                      ExactCase{"question mark", QByteArray("?"), QStringLiteral("?")},
                      ExactCase{"nul is a character", QByteArray("a\0b", 3),
                                QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
                      ExactCase{"empty", QByteArray(), QString()},
                      ExactCase{"byte outside the code page", QByteArray("\x80"), std::nullopt},
                      ExactCase{"invalid single byte",
                                QByteArray("a\xFF"
                                           "b"),
                                std::nullopt},
                      ExactCase{"lead byte at end", QByteArray("ab\xB0"), std::nullopt},
                      ExactCase{"bad trail byte", QByteArray("\xB0\x01z"), std::nullopt}),
    caseName);

TEST(Codepage, IndependentOfProcessLocale) {
    const QByteArray expected("\xBC\xBA\xB0\xF8");
    // The same bytes come out under both locales, so the conversion does not depend on the C
    // library's locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(codepage::encode(QStringLiteral("성공")), expected);
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(codepage::encode(QStringLiteral("성공")), expected);
    EXPECT_EQ(codepage::decode(expected), QStringLiteral("성공"));
}

TEST(Codepage, LargeRandomInputNeverStopsTheConversion) {
    QByteArray noise;
    // A fixed seed, so the same 200000 bytes are produced on every run.
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte of each state.
        noise.append(char(x >> 24));
    }
    const QString text = codepage::decode(noise);
    // Each decoded character stands for one or two bytes, so the text's length lies between half
    // the byte count and the full byte count.
    EXPECT_GE(text.size(), noise.size() / 2);
    EXPECT_LE(text.size(), noise.size());
}

TEST(Codepage, UnknownCodePageIsRefusedAndCurrentStays) {
    // The failed switch must leave the current code page at its default.
    EXPECT_ANY_THROW(codepage::setCurrent("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(codepage::current(), QByteArray(codepage::kDefault));
}

TEST(StringStream, TextAtPositionAndReadsStopAtTheEnd) {
    TStringStream s;
    s.writeString(QStringLiteral("120001"));
    s.writeString(QStringLiteral("버젼"));
    // Six bytes for the code and four for the two syllables, so each syllable takes two bytes.
    EXPECT_EQ(s.size(), 10);
    s.seek(0);
    EXPECT_EQ(s.readString(6), QStringLiteral("120001"));
    // A read that asks past the end gets only what remains, and a read at the end gives an empty
    // string.
    EXPECT_EQ(s.readString(100), QStringLiteral("버젼"));
    EXPECT_EQ(s.readString(5), QString());
    s.seek(3);
    // Writing after a seek overwrites in place, so "120001" becomes "120XY1".
    s.writeBytes("XY");
    EXPECT_EQ(s.bytes().left(6), QByteArray("120XY1"));
}

} // namespace
