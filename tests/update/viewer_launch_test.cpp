// The update decision and the viewer's command line.

#include "update/뷰어실행.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 버젼이앞선다(local, server) is true when local sorts strictly before server in plain code-unit text
// order, which is not numeric order. For example, "1.9" is not before "1.10" because '9' (0x39) is
// greater than '1' (0x31).
TEST(UpdateDecision, VersionsCompareByCodeUnits) {
    struct Case {
        const char* local;
        const char* server;
        bool before;
    };
    const Case cases[] = {
        {"1.00.00.09", "1.00.00.10", true}, // '0' < '1' at the first difference
        {"1.9", "1.10", false},             // '9' > '1': the text order, not the numbers
        {"1.10", "1.9", true},
        {"1.00", "1.00", false},
        {"2.00", "1.00", false},
        {"0.00.00.00", "1.00.00.00", true},
        {"", "0", true}, // empty before every non-empty text
        {"", "", false},
        {"1.0", "1.0a", true}, // a prefix sorts first
        {"a", "B", false},     // case counts: 'a' (0x61) after 'B' (0x42)
        {"1.0", "1.0가", true},
    };
    // Each case checks only the direction it lists, so a pair that is equal or reversed must give
    // false.
    for (const Case& c : cases) {
        EXPECT_EQ(버젼이앞선다(QString::fromUtf8(c.local), QString::fromUtf8(c.server)), c.before)
            << c.local << " / " << c.server;
    }
}

// 업데이트필요(local, server, viewer path) asks for an update when the viewer file is absent, whatever
// the versions say.
TEST(UpdateDecision, AMissingViewerNeedsAnUpdateADirectoryOfItsNameToo) {
    QTemporaryDir dir;
    const QString viewer = QDir(dir.path()).filePath(뷰어파일이름);
    // Nothing exists at the viewer path yet, so equal versions still need an update.
    EXPECT_TRUE(업데이트필요(QStringLiteral("1.0"), QStringLiteral("1.0"), viewer));
    ASSERT_TRUE(QDir(dir.path()).mkdir(뷰어파일이름));
    // A directory with the viewer's name counts as no viewer.
    EXPECT_TRUE(업데이트필요(QStringLiteral("1.0"), QStringLiteral("1.0"), viewer));
    ASSERT_TRUE(QDir(dir.path()).rmdir(뷰어파일이름));
    QFile f(viewer);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(업데이트필요(QStringLiteral("1.0"), QStringLiteral("1.0"), viewer));
    // With the viewer present, the text order decides: "1.9" is not before "1.10", so no update
    // follows even though 1.9 is numerically older.
    EXPECT_FALSE(업데이트필요(QStringLiteral("1.9"), QStringLiteral("1.10"), viewer));
    // A null server version, meaning no reply, is never ahead, so the empty file alone is enough.
    EXPECT_FALSE(업데이트필요(QStringLiteral("1.0"), QString(), viewer))
        << "no reply: presence decides";
    // A null local version sorts before any non-empty server version, so it needs an update.
    EXPECT_TRUE(업데이트필요(QString(), QStringLiteral("1.0"), viewer));
}

// 버젼숫자비교 compares dot-separated fields as numbers, without overflow, and falls back to text for
// fields that are not numbers. Only the sign of the result is specified.
TEST(UpdateDecision, OlderIsDecidedByTheDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of 버젼숫자비교(a, b)
    };
    const Case cases[] = {
        {"1.9", "1.10", -1},      // the text order says the opposite
        {"1.0.10", "1.0.9", 1},   // here too
        {"1.00.10", "1.0.10", 0}, // leading zeros do not count
        {"1.0", "1.0.0", -1},     // fewer fields, all equal: older
        {"2", "10", -1},
        {"99999999999999999999", "100000000000000000000", -1}, // no overflow
        {"1.0b", "1.0a", 1},   // fields that are not numbers compare as text
        {"1.beta", "1.10", 1}, // 'b' after '1'
        {"", "0.00.00.00", -1},
        {"0.00.00.00", "0.00.00.00", 0},
    };
    for (const Case& c : cases) {
        const int r = 버젼숫자비교(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // The result is folded to -1, 0 or 1 because the magnitude is unspecified.
        EXPECT_EQ((r > 0) - (r < 0), c.order) << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign, which checks that the comparison is
        // antisymmetric.
        const int back = 버젼숫자비교(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " / " << c.a;
    }
}

// The stamp adds 15000 modulo 2^32. For example, 4294960000 + 15000 = 4294975000, and subtracting
// 4294967296 leaves 7704.
TEST(ViewerCommandLine, StampWrapsAt32Bits) {
    EXPECT_EQ(실행도장(100), 15100u);
    EXPECT_EQ(실행도장(4294960000u), 7704u);
    EXPECT_EQ(뷰어명령줄(QStringLiteral("kim"), QStringLiteral("pw"), 4294960000u),
              QStringLiteral("kim pw 7704"));
}

// The id and password lose leading and trailing blanks and control characters, but inner spaces,
// quotes and semicolons pass through unescaped. So "my pass" becomes two words, and an all-blank
// password leaves a double space that yields no word.
TEST(ViewerCommandLine, TrimsControlsAndBlanksButQuotesNothing) {
    struct Case {
        QString id, password;
        QString line;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("  kim "),
         QStringLiteral("pw"),
         QStringLiteral("kim pw 15100"),
         {QStringLiteral("kim"), QStringLiteral("pw"), QStringLiteral("15100")}},
        {QStringLiteral("\tkim\r\n"),
         QStringLiteral("\x01pw\x1f"),
         QStringLiteral("kim pw 15100"),
         {QStringLiteral("kim"), QStringLiteral("pw"), QStringLiteral("15100")}},
        {QStringLiteral("kim"),
         QStringLiteral("my pass"),
         QStringLiteral("kim my pass 15100"),
         {QStringLiteral("kim"), QStringLiteral("my"), QStringLiteral("pass"),
          QStringLiteral("15100")}},
        {QStringLiteral("kim"),
         QStringLiteral("\"x\" ; rm"),
         QStringLiteral("kim \"x\" ; rm 15100"),
         {QStringLiteral("kim"), QStringLiteral("\"x\""), QStringLiteral(";"), QStringLiteral("rm"),
          QStringLiteral("15100")}},
        {QStringLiteral("김철수"),
         QStringLiteral("   "),
         QStringLiteral("김철수  15100"),
         {QStringLiteral("김철수"), QStringLiteral("15100")}},
    };
    for (const Case& c : cases) {
        // Stamp 100 renders as 15100.
        const QString line = 뷰어명령줄(c.id, c.password, 100);
        EXPECT_EQ(line, c.line);
        // 명령줄인자 splits on runs of blanks and keeps no empty words.
        EXPECT_EQ(명령줄인자(line), c.words);
    }
}

} // namespace
