/*
 * Tests the machine identity helpers: the limit on computer names, how the volume serial and
 * address bytes become text, which drive paths map to a volume, and the shape of the live values.
 * Fixed tables check the pure conversions. The live calls are checked only for form, because their
 * values depend on the host running the test.
 */
#include "account/기계정보.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace {

TEST(MachineIdentity, ComputerNameFitsFifteenCharacters) {
    // The limit counts characters, not bytes: the 15-syllable Hangul name passes and 16 of
    // anything gives an empty name.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("desk"), QStringLiteral("desk")},
        {QStringLiteral("abcdefghijklmno"), QStringLiteral("abcdefghijklmno")}, // 15
        {QStringLiteral("abcdefghijklmnop"), QString()},                        // 16
        {QStringLiteral("가나다라마바사아자차카타파하가"),
         QStringLiteral("가나다라마바사아자차카타파하가")},
        {QStringLiteral("가나다라마바사아자차카타파하가나"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(컴퓨터이름규칙(c.name), c.expected) << c.name.toStdString();
    }
}

TEST(MachineIdentity, SerialGoesOutAsSignedDecimal) {
    // The raw bits are read as a signed 32-bit value, so 0x80000000 prints as -2147483648 and
    // 0xFFFFFFFF as -1.
    const struct {
        std::uint32_t raw;
        const char* text;
    } cases[] = {
        {0x00000000u, "0"},  {0x7FFFFFFFu, "2147483647"}, {0x80000000u, "-2147483648"},
        {0xFFFFFFFFu, "-1"}, {0x1234ABCDu, "305441741"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(시리얼텍스트(static_cast<std::int32_t>(c.raw)), QString::fromLatin1(c.text));
    }
}

TEST(MachineIdentity, AddressBytesAreUnsigned) {
    // Bytes above 127, such as 200 and 255, must come out as unsigned decimals.
    EXPECT_EQ(주소텍스트({200, 0, 255, 7}), QStringLiteral("200.0.255.7"));
    EXPECT_EQ(주소텍스트({10, 1, 2, 3}), QStringLiteral("10.1.2.3"));
}

TEST(MachineIdentity, SystemVolumeIsTheRootFileSystem) {
    // Only drive C, in either case, maps to the root file system; another letter or a path that
    // does not exist gives no volume and a serial of 0.
    EXPECT_EQ(볼륨경로(QStringLiteral("C:\\")), QStringLiteral("/"));
    EXPECT_EQ(볼륨경로(QStringLiteral("c:\\")), QStringLiteral("/"));
    EXPECT_EQ(볼륨경로(QStringLiteral("Q:\\")), std::nullopt);
    EXPECT_EQ(볼륨시리얼얻기(QStringLiteral("Q:\\")), 0);
    EXPECT_EQ(볼륨시리얼얻기(QStringLiteral("/no/such/volume/")), 0);
    // Stable: the same file system gives the same serial every time.
    EXPECT_EQ(볼륨시리얼얻기(QStringLiteral("C:\\")), 볼륨시리얼얻기(QStringLiteral("C:\\")));
}

TEST(MachineIdentity, LiveValuesHaveTheirForms) {
    const QString ip = 내부아이피얻기();
    // An empty address is accepted; a non-empty one must parse as IPv4.
    if (!ip.isEmpty()) {
        EXPECT_EQ(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol) << ip.toStdString();
    }
    EXPECT_LE(컴퓨터이름얻기().size(), 15);
}

} // namespace
