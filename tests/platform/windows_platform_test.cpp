// What only the Windows build does, checked where it runs (under Wine in CI): the private
// folder's owner-only permissions, a replaced file keeping its own, the machine facts from the
// calls the login reports, and the code page's '?' for a character beyond the BMP.

#include "platform/codepage.h"
#include "platform/durable_file.h"
#include "platform/machine_facts.h"
#include "platform/private_folder.h"
#include "platform/windows_security.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The owner and DACL of the entry at path, as itself.
struct Read {
    winsec::Security security;
    bool ok = false;
    explicit Read(const QString& path) {
        const HANDLE h =
            ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), READ_CONTROL,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ok = winsec::readSecurity(h, &security);
            ::CloseHandle(h);
        }
    }
};

TEST(WindowsPlatform, ThePrivateFolderAndItsFilesAreTheUsersAlone) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A folder that inherited its parent's permissions is narrowed too.
    const QString inherited = root.filePath(QStringLiteral("inherited"));
    ASSERT_TRUE(QDir().mkdir(inherited));
    for (const QString& path : {root.filePath(QStringLiteral("fresh")), inherited}) {
        SCOPED_TRACE(path.toStdString());
        const PrivateFolder folder(path);
        folder.prepare();
        EXPECT_TRUE(folder.isOwn());
        const Read read(path);
        ASSERT_TRUE(read.ok);
        EXPECT_TRUE(winsec::ownedByCurrentUser(read.security));
        ASSERT_NE(read.security.dacl, nullptr);
        EXPECT_EQ(read.security.dacl->AceCount, 1u);
        EXPECT_EQ(winsec::otherWriter(read.security), QString());
        folder.createFile(QStringLiteral("archive"))->write("zip");
        const Read file(folder.filePath(QStringLiteral("archive")));
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(winsec::otherWriter(file.security), QString());
        EXPECT_EQ(folder.readFile(QStringLiteral("archive"), 16), QByteArray("zip"));
        EXPECT_THROW(folder.createFile(QStringLiteral("archive")), DorvanError);
    }
}

TEST(WindowsPlatform, AReplacedFileKeepsWhoMayReadIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(QStringLiteral("ZUL_Dorvan.ini"));
    replaceFileDurably(path, "[General]\r\n", Access::Usual);
    const HANDLE h = ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                   READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(winsec::restrictToCurrentUser(h, false));
    ::CloseHandle(h);
    replaceFileDurably(path, "[General]\r\nVer=2\r\n", Access::Usual);
    const Read read(path);
    ASSERT_TRUE(read.ok);
    ASSERT_NE(read.security.dacl, nullptr);
    EXPECT_EQ(read.security.dacl->AceCount, 1u);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));
}

TEST(WindowsPlatform, MachineFactsComeFromTheCallsTheLoginReports) {
    const QString name = machine::hostName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    DWORD serial = 0;
    ASSERT_TRUE(
        ::GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(machine::fileSystemSerial(QStringLiteral("/")), std::uint32_t(serial));
}

TEST(WindowsPlatform, ACharacterBeyondTheBmpBecomesOneQuestionMark) {
    const QByteArray before = codepage::current();
    codepage::setCurrent("CP949");
    EXPECT_EQ(codepage::encode(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                 "b")),
              QByteArray("a?b"));
    EXPECT_EQ(codepage::encode(QStringLiteral("똠")), QByteArray("\x8C\x63"));
    EXPECT_EQ(codepage::decode(QByteArray("\x8C\x63")), QStringLiteral("똠"));
    // No look-alike: a best fit would make another name or password of it.
    EXPECT_EQ(codepage::encode(QStringLiteral("\u00e9")), QByteArray("?"));
    codepage::setCurrent(before);
}

} // namespace
