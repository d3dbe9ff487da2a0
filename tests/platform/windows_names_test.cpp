// What Windows makes of a name from a release, judged the same on every build: each case is a
// name that Windows would read as another file (the launcher's own, by its short name or with
// the dots and spaces it drops), as a stream of another file, or as a device.

#include "platform/windows_names.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsNames, NamesWindowsWouldReadAsAnotherFileOrADeviceAreRefused) {
    struct Case {
        QString name;
        const char* why; // empty: Windows keeps the name as it is
    };
    const Case cases[] = {
        {QStringLiteral("Merovan.EXE"), ""},
        {QStringLiteral("뷰어 자료.dat"), ""},
        {QStringLiteral(".hidden"), ""},
        {QStringLiteral("a..b"), ""},
        {QStringLiteral("console.txt"), ""},
        {QStringLiteral("NULL"), ""},
        {QStringLiteral("COM10"), ""},
        {QStringLiteral("LPT"), ""},
        {QStringLiteral("xNUL.txt"), ""},
        {QStringLiteral("a~b.txt"), ""},
        {QStringLiteral("a~.txt"), ""},
        {QStringLiteral("dorvan.exe."), "dot or a space"},
        {QStringLiteral("ZUL_Dorvan.ini "), "dot or a space"},
        {QStringLiteral("Log..."), "dot or a space"},
        {QStringLiteral("dorvan.exe:$DATA"), "colon"},
        {QStringLiteral("ZUL_Dorvan.ini:x"), "colon"},
        {QStringLiteral("C:dorvan.exe"), "colon"},
        {QStringLiteral("DORVAN~1.EXE"), "short name"},
        {QStringLiteral("zul_do~2.ini"), "short name"},
        {QStringLiteral("a~9"), "short name"},
        {QStringLiteral("CON"), "device"},
        {QStringLiteral("nul"), "device"},
        {QStringLiteral("NUL.txt"), "device"},
        {QStringLiteral("aux.tar.gz"), "device"},
        {QStringLiteral("prn .txt"), "device"},
        {QStringLiteral("COM1"), "device"},
        {QStringLiteral("com9.log"), "device"},
        {QStringLiteral("LPT0"), "device"},
        {QStringLiteral("lpt5"), "device"},
        {QStringLiteral("COM\u00b9"), "device"},
        {QStringLiteral("CONIN$"), "device"},
        {QStringLiteral("conout$.x"), "device"},
        {QStringLiteral("a\\dorvan.exe"), "backslash"},
        {QStringLiteral("a\tb"), "control character"},
        {QStringLiteral("a?b"), "does not allow"},
        {QStringLiteral("a*b"), "does not allow"},
        {QStringLiteral("a\"b"), "does not allow"},
        {QStringLiteral("a<b"), "does not allow"},
        {QStringLiteral("a>b"), "does not allow"},
        {QStringLiteral("a|b"), "does not allow"},
    };
    for (const Case& c : cases) {
        const QString why = windowsNameProblem(c.name);
        if (*c.why == '\0') {
            EXPECT_EQ(why, QString()) << c.name.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.why)))
                << c.name.toStdString() << ": " << why.toStdString();
        }
    }
}

TEST(WindowsNames, APathIsRefusedForAnyOfItsComponents) {
    EXPECT_EQ(windowsPathProblem(u"fonts/한글/a.ttf"), QString());
    EXPECT_FALSE(windowsPathProblem(u"fonts/NUL/a.ttf").isEmpty());
    EXPECT_FALSE(windowsPathProblem(u"fonts/a.ttf.").isEmpty());
    EXPECT_FALSE(windowsPathProblem(u"PROGRA~1/a").isEmpty());
}

} // namespace
