/*
 * Checks NameValueList both ways: written text lists each name once in the order it was first set,
 * as name=value lines each ending in CRLF. Read text splits into lines at CR, LF or CRLF, stops at
 * a NUL, and looks names up whole and regardless of letter case, with the first line of a name
 * winning and the value running from the first '=' to the line end.
 */
#include "platform/name_value_list.h"

#include <gtest/gtest.h>

namespace {

TEST(Body, WritingKeepsOrderReplacesInPlaceAndDropsEmptyValues) {
    NameValueList list;
    list.setValue(QStringLiteral("아이디"), QStringLiteral("kim"));
    list.setValue(QStringLiteral("암호"), QStringLiteral("pw"));
    // Setting an empty value for a name not yet present adds no line at all.
    list.setValue(QStringLiteral("추천인"), QString());
    list.setValue(QStringLiteral("사용중"), QStringLiteral("1"));
    // Setting a name again keeps its first slot: the expected text starts with the new value
    // rather than listing it last.
    list.setValue(QStringLiteral("아이디"), QStringLiteral("lee"));
    // An empty value also removes a name already written, so only two of the four names remain.
    list.setValue(QStringLiteral("암호"), QString());
    EXPECT_EQ(list.text(), QStringLiteral("아이디=lee\r\n사용중=1\r\n"));
    NameValueList empty;
    // With no entries the text is empty, not a lone line break.
    EXPECT_EQ(empty.text(), QString());
}

struct ReadCase {
    const char* name;
    QString body;
    QString key;
    QString expected;
};

// Each ReadCase's name becomes the test's suffix through the lambda that closes the instantiation.
class BodyRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BodyRead, ReadsValuesByTheReplyRules) {
    NameValueList list;
    list.setText(GetParam().body);
    EXPECT_EQ(list.value(GetParam().key), GetParam().expected);
}

// In the cases, "lf_cr_is_two_breaks" shows that LF followed by CR is not read as one break, yet b
// is still found. In "nul_ends_text" everything after the NUL is ignored, so b reads as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, BodyRead,
    ::testing::Values(
        ReadCase{"single", QStringLiteral("결과=성공"), QStringLiteral("결과"),
                 QStringLiteral("성공")},
        ReadCase{"absent", QStringLiteral("결과=성공"), QStringLiteral("블럭"), QString()},
        ReadCase{"a_b_c", QStringLiteral("a=b=c\r\n"), QStringLiteral("a"), QStringLiteral("b=c")},
        ReadCase{"first_wins_lower", QStringLiteral("x=1\r\nX=2\r\n"), QStringLiteral("x"),
                 QStringLiteral("1")},
        ReadCase{"first_wins_upper", QStringLiteral("x=1\r\nX=2\r\n"), QStringLiteral("X"),
                 QStringLiteral("1")},
        ReadCase{"lone_cr", QStringLiteral("a=1\rb=2"), QStringLiteral("b"), QStringLiteral("2")},
        ReadCase{"lone_lf", QStringLiteral("a=1\nb=2\n"), QStringLiteral("b"), QStringLiteral("2")},
        ReadCase{"lf_cr_is_two_breaks", QStringLiteral("a=1\n\rb=2"), QStringLiteral("b"),
                 QStringLiteral("2")},
        ReadCase{"nul_ends_text", QStringLiteral("a=1") + QChar(0) + QStringLiteral("\r\nb=2"),
                 QStringLiteral("b"), QString()},
        ReadCase{"value_keeps_blanks", QStringLiteral("결과=성공 \r\n"), QStringLiteral("결과"),
                 QStringLiteral("성공 ")},
        ReadCase{"name_must_match_whole", QStringLiteral("결과x=1\r\n결과=2"),
                 QStringLiteral("결과"), QStringLiteral("2")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
