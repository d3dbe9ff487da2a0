// The rule for an archive name in the version reply, at its edges: what a release may be called,
// and what is refused with which reason.

#include "link/압축파일명.h"
#include "platform/error.h"

#include <gtest/gtest.h>

namespace {

QString refusal(const QString& name, const QStringList& extra = {}) {
    try {
        압축파일명확인(name, extra);
        return {};
    } catch (const DorvanError& e) {
        return e.message();
    }
}

TEST(ArchiveName, PlainNamesPassAndEverythingElseIsRefusedWithItsReason) {
    struct Case {
        QString name;
        const char* reasonPart; // empty: accepted
    };
    const Case cases[] = {
        {QStringLiteral("Merovan_1.00.00.10.zip"), ""},
        {QStringLiteral("a-b_C.ZIP"), ""},
        {QStringLiteral("viewer"), ""},
        // Stored under a fixed name, so any text a release is called passes.
        {QStringLiteral("뷰어 새판.zip"), ""},
        {QStringLiteral("a:b (2).zip"), ""},
        {QString(247, u'a'), ""},
        {QString(248, u'a'), "longer than 247 bytes"},
        {QString(82, u'뷰') + QStringLiteral("a"), ""}, // 247 bytes in UTF-8
        {QString(83, u'뷰'), "longer than 247 bytes"},
        {QString(), "empty"},
        {QStringLiteral("."), "starts with a dot"},
        {QStringLiteral(".."), "starts with a dot"},
        {QStringLiteral(".dorvan-update"), "starts with a dot"},
        {QStringLiteral("a/b.zip"), "U+002f"},
        {QStringLiteral("a\\b.zip"), "U+005c"},
        {QStringLiteral("a\nb.zip"), "U+000a"},
        {QStringLiteral("a\rb.zip"), "U+000d"},
        {QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b.zip"), "U+0000"},
        {QStringLiteral("a\x7f.zip"), "U+007f"},
        {QString(QStringLiteral("a")) + QChar(0xd800) + QStringLiteral(".zip"), "not valid text"},
        {QStringLiteral("merovan.exe"), "launcher's own Merovan.EXE"},
        {QStringLiteral("LOG"), "launcher's own Log"},
        {QStringLiteral("Dorvan"), "launcher's own dorvan"},
        {QStringLiteral("DORVAN.exe"), "launcher's own dorvan.exe"},
        {QStringLiteral("zul_dorvan.INI"), "launcher's own ZUL_Dorvan.ini"},
    };
    for (const Case& c : cases) {
        const QString why = refusal(c.name);
        if (*c.reasonPart == '\0') {
            EXPECT_TRUE(why.isEmpty()) << c.name.toStdString() << ": " << why.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.reasonPart)))
                << c.name.toStdString() << ": " << why.toStdString();
        }
    }
    // The running executable's own name, whatever it was installed as.
    EXPECT_FALSE(refusal(QStringLiteral("MyLauncher"), {QStringLiteral("mylauncher")}).isEmpty());
}

TEST(ArchiveName, AHostileNameIsShownOnOneShortLine) {
    EXPECT_EQ(보일이름(QStringLiteral("a\r\nb\x01")), QStringLiteral("a??b?"));
    EXPECT_EQ(보일이름(QString(100, u'x'), 10), QString(10, u'x') + QStringLiteral("…"));
}

} // namespace
