/*
 * Tests ProfileFile's INI reading against fixture files in the source tree and its writing on
 * copies in a temporary folder. Reads match sections and keys regardless of letter case and fall
 * back to the given default only when a key or file is absent, never when a value is empty. Writes
 * change only the one line concerned, or append a section or key, keeping every other byte and the
 * file's own line endings. A write that fails throws a DorvanError naming the full path and leaves
 * the old file and no temporary file.
 */
#include "platform/error.h"
#include "platform/profile_file.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString fixture(const char* name) {
    // DORVAN_TEST_SOURCE_DIR is joined to the literal at compile time, so fixtures are read from
    // the source tree in place.
    return QStringLiteral(DORVAN_TEST_SOURCE_DIR "/fixtures/") + QString::fromUtf8(name);
}

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    QString expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, MatchesWindowsProfileSemantics) {
    const ReadCase& c = GetParam();
    ProfileFile ini(fixture(c.file));
    // "DEFAULT" as the fallback lets an absent key be told apart from one that is present but
    // empty.
    EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                             QStringLiteral("DEFAULT")),
              c.expected)
        << c.file << " [" << c.section << "] " << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProfileRead,
    ::testing::Values(
        // other letter case, blanks around names and values, the first key wins
        ReadCase{"lower_case.ini", "SERVER", "SERVER", QStringLiteral("members.example.kr")},
        ReadCase{"lower_case.ini", "General", "Ver", QStringLiteral("1.02.03.04")},
        ReadCase{"server_only.ini", "General", "Ver", QStringLiteral("DEFAULT")},
        ReadCase{"server_only.ini", "SERVER", "SERVER", QStringLiteral("10.0.0.5")},
        // present but empty is empty, not the default; the first section of a name counts
        ReadCase{"empty_values.ini", "SERVER", "SERVER", QString()},
        ReadCase{"empty_values.ini", "General", "Ver", QString()},
        ReadCase{"empty_values.ini", "General", "Name", QStringLiteral("quoted value")},
        ReadCase{"lf_and_cp949.ini", "other", "KEY", QStringLiteral("가")},
        ReadCase{"lf_and_cp949.ini", "Other", "missing", QStringLiteral("DEFAULT")},
        ReadCase{"no_such_file.ini", "General", "Ver", QStringLiteral("DEFAULT")}));

class ProfileWrite : public ::testing::Test {
protected:
    QString copyOf(const char* name) {
        const QString to = dir.filePath(QString::fromUtf8(name));
        QFile::copy(fixture(name), to);
        // The copy is made owner read/write whatever bits the fixture carries, so every write test
        // starts from a writable file.
        QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return to;
    }
    // A write that fails says so with the file's full path.
    static void expectWriteRefused(const QString& path) {
        try {
            ProfileFile(path).writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                                          QStringLiteral("1"));
            ADD_FAILURE() << "the write succeeded";
        } catch (const DorvanError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path);
        }
    }
    QTemporaryDir dir;
};

TEST_F(ProfileWrite, CreatesFileAndSectionWhenMissing) {
    const QString path = dir.filePath(QStringLiteral("ZUL_Dorvan.ini"));
    ProfileFile(path).writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                                  QStringLiteral("0.00.00.00"));
    // A new file gets the section and then the key, each line ending in CRLF.
    EXPECT_EQ(readFileBytes(path), QByteArray("[General]\r\nVer=0.00.00.00\r\n"));
}

TEST_F(ProfileWrite, AddsSectionAndKeepsEveryOtherLineByteForByte) {
    const QString path = copyOf("server_only.ini");
    const QByteArray before = readFileBytes(path);
    ProfileFile(path).writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                                  QStringLiteral("2.00.00.00"));
    // A missing section is appended at the end, and everything before it stays byte for byte.
    EXPECT_EQ(readFileBytes(path), before + "[General]\r\nVer=2.00.00.00\r\n");
}

TEST_F(ProfileWrite, ReplacesOnlyTheMatchingLine) {
    const QString path = copyOf("lower_case.ini");
    const QByteArray before = readFileBytes(path);
    ProfileFile ini(path);
    // The section is found case-insensitively, and the rewritten line takes the key's spelling as
    // passed ("Ver"), not the file's "ver".
    ini.writeString(QStringLiteral("GENERAL"), QStringLiteral("Ver"), QStringLiteral("3.0"));
    QByteArray expected = before;
    expected.replace("ver=1.02.03.04", "Ver=3.0");
    EXPECT_EQ(readFileBytes(path), expected);
    EXPECT_EQ(ini.readString(QStringLiteral("general"), QStringLiteral("VER"), {}),
              QStringLiteral("3.0"));
}

TEST_F(ProfileWrite, NewKeyGoesIntoItsSectionAndLineEndingsStay) {
    const QString path = copyOf("lf_and_cp949.ini");
    ProfileFile ini(path);
    ini.writeString(QStringLiteral("general"), QStringLiteral("New"), QStringLiteral("값"));
    EXPECT_EQ(readFileBytes(path),
              QByteArray("[General]\nVer=1.00.00.00\nNew=\xB0\xAA\r\n[Other]\nkey=\xb0\xa1\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("General"), QStringLiteral("new"), {}),
              QStringLiteral("값"));
}

TEST_F(ProfileWrite, EmptyValueIsWrittenAndReadsBackEmpty) {
    const QString path = copyOf("server_only.ini");
    ProfileFile ini(path);
    ini.writeString(QStringLiteral("General"), QStringLiteral("Ver"), QString());
    EXPECT_EQ(
        ini.readString(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("DEFAULT")),
        QString());
}

TEST_F(ProfileWrite, LongValuesReadCutAt2047Characters) {
    const QString path = dir.filePath(QStringLiteral("long.ini"));
    // The value is 2100 'x' characters plus one more letter; reading keeps only the first 2047, so
    // the last letter is cut off along with the rest.
    const QString longValue = QString(2100, QLatin1Char('x')) + QStringLiteral("가");
    ProfileFile ini(path);
    ini.writeString(QStringLiteral("General"), QStringLiteral("Ver"), longValue);
    EXPECT_EQ(ini.readString(QStringLiteral("General"), QStringLiteral("Ver"), {}),
              longValue.left(2047));
}

TEST_F(ProfileWrite, UnwritableLocationRaisesWithFullPathAndLeavesNothing) {
    // A regular file standing where the directory should be: not writable even for root.
    const QString blocker = dir.filePath(QStringLiteral("not_a_dir"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString path = blocker + QStringLiteral("/ZUL_Dorvan.ini");
    // The target's parent is a regular file, so the write cannot even begin.
    expectWriteRefused(path);
}

TEST_F(ProfileWrite, ReadOnlyFileIsNotReplaced) {
    const QString path = copyOf("server_only.ini");
    const QByteArray before = readFileBytes(path);
    // With the owner's write bit cleared, the write throws, the file keeps its bytes, and the
    // folder holds just that one file.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_THROW(ProfileFile(path).writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                                               QStringLiteral("1")),
                 DorvanError);
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST_F(ProfileWrite, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    // A 64 KiB filesystem is mounted over the temporary folder; where it cannot be mounted the
    // test is skipped with the reason.
    SmallDisk disk(dir.path(), 64 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    const QString path = copyOf("server_only.ini");
    const QByteArray before = readFileBytes(path);
    ASSERT_TRUE(disk.fill(QStringLiteral("filler")));
    expectWriteRefused(path);
    EXPECT_EQ(readFileBytes(path), before);
    // Two files remain, the filler and the settings copy; a temporary third would mean the failed
    // write left something behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST_F(ProfileWrite, ASettingsFileKeptElsewhereStaysALinkWithItsPermissions) {
    const QString kept = copyOf("server_only.ini");
    QFile(kept).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup);
    const QString link = dir.filePath(QStringLiteral("ZUL_Dorvan.ini"));
    ASSERT_TRUE(QFile::link(kept, link));
    // Writing through a link leaves it a link. The value lands in the file it names, which keeps
    // its group read bit and gains no group write.
    ProfileFile(link).writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                                  QStringLiteral("1.02"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ProfileFile(kept).readString(QStringLiteral("General"), QStringLiteral("Ver"), {}),
              QStringLiteral("1.02"));
    EXPECT_EQ(QFile(kept).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::ReadGroup);
}

} // namespace
