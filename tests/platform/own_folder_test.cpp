// The launcher's own folder: run from only when it is the user's alone.
#include "platform/own_folder.h"
#include "tests/support/files.h"
#include "tests/support/seams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the permission bits, special bits included, of whatever the path names after following
// links, or 0 when stat fails, so a missing entry matches no expected mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An ASSERT in a void helper returns only from the helper; the calling test is still marked failed
// and carries on.
void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

TEST(OwnFolder, OnlyAFolderNobodyElseMayWriteIsAccepted) {
    struct Case {
        mode_t mode;
        bool accepted;
        const char* permissionShown; // in the refusal
    };
    // Only modes with no write bit for group or others pass. The sticky case 01777 shows that the
    // refusal prints the mode in octal with the special digit, "1777", not "0777".
    const Case cases[] = {
        {0700, true, nullptr}, {0755, true, nullptr},  {0750, true, nullptr},
        {0770, false, "0770"}, {0757, false, "0757"},  {0777, false, "0777"},
        {0720, false, "0720"}, {01777, false, "1777"}, {0702, false, "0702"},
    };
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("dorvan"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // One folder is reused and only its mode changes between cases, so each verdict rests on the
    // mode alone.
    for (const Case& c : cases) {
        setMode(folder, c.mode);
        const QString problem = ownFolderProblem(folder);
        // std::oct makes the failure message show the mode in octal, matching the table.
        EXPECT_EQ(problem.isEmpty(), c.accepted)
            << std::oct << c.mode << ": " << problem.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(problem.contains(folder)) << problem.toStdString();
            EXPECT_TRUE(problem.contains(QLatin1String(c.permissionShown)))
                << problem.toStdString();
        }
    }
}

TEST(OwnFolder, AFolderOfAnotherUserIsRefusedWhateverItsMode) {
    QTemporaryDir scratch;
    QString folder = scratch.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkdir(folder));
    setMode(folder, 0700);
    uid_t owner = 0;
    // For a user other than root, "/" is expected to belong to uid 0, which is why owner stays 0
    // in that branch. Root instead hands its own scratch folder to another uid.
    if (::geteuid() == 0) {
        // Root may give a folder away; any other user finds one of root's instead.
        owner = 65534;
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), owner, owner), 0);
    } else {
        folder = QStringLiteral("/");
    }
    const QString problem = ownFolderProblem(folder);
    // The refusal names the owning uid, so its presence proves the owner check fired even though
    // the mode is 0700.
    EXPECT_TRUE(problem.contains(QStringLiteral("uid %1").arg(owner))) << problem.toStdString();
}

TEST(OwnFolder, ALinkIsJudgedByTheFolderItNames) {
    QTemporaryDir scratch;
    const QString mine = scratch.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkdir(mine));
    setMode(mine, 0700);
    const QString link = scratch.filePath(QStringLiteral("link"));
    // The link itself is not a folder, yet it is accepted while its target is 0700 and refused
    // with the target's mode once that becomes 0777.
    ASSERT_TRUE(QFile::link(mine, link));
    EXPECT_EQ(ownFolderProblem(link), QString());
    setMode(mine, 0777);
    EXPECT_TRUE(ownFolderProblem(link).contains(QLatin1String("0777")));

    // What cannot be looked at, or is no folder, is refused too.
    EXPECT_FALSE(ownFolderProblem(scratch.filePath(QStringLiteral("missing"))).isEmpty());
    writeFileBytes(scratch.filePath(QStringLiteral("file")), "x");
    // A plain file is refused like a missing path, and neither needs a particular message.
    EXPECT_FALSE(ownFolderProblem(scratch.filePath(QStringLiteral("file"))).isEmpty());
}

// A refused folder yields false, exactly one ApplicationError dialog whose text equals
// ownFolderProblem's, and no change to the folder's or the listed file's mode.
TEST(OwnFolder, AtStartARefusalIsTheErrorBoxAndNothingIsTouched) {
    const ScopedRecordingDialogs rec;
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("shared"));
    writeFileBytes(folder + QStringLiteral("/ZUL_Dorvan.ini"), "[SERVER]\r\nSERVER=theirs\r\n");
    setMode(folder + QStringLiteral("/ZUL_Dorvan.ini"), 0666);
    setMode(folder, 0777);

    EXPECT_FALSE(keepOwnFolder(folder, {QStringLiteral("ZUL_Dorvan.ini")}));
    ASSERT_EQ(rec->shown.size(), 1u);
    EXPECT_EQ(rec->shown[0].kind, RecordingDialogs::Kind::ApplicationError);
    EXPECT_EQ(rec->shown[0].text, ownFolderProblem(folder));
    EXPECT_EQ(modeOf(folder), 0777u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/ZUL_Dorvan.ini")), 0666u);
}

TEST(OwnFolder, AtStartTheUsersOwnFolderAndSettingsBecomeTheirsAlone) {
    const ScopedRecordingDialogs rec;
    QTemporaryDir scratch;
    // As a portable launcher's folder is made by hand, with the process's umask.
    const QString folder = scratch.filePath(QStringLiteral("portable"));
    writeFileBytes(folder + QStringLiteral("/ZUL_Dorvan.ini"), "[FTP]\r\nPassword=8647\r\n");
    writeFileBytes(folder + QStringLiteral("/Merovan.EXE"), "viewer");
    setMode(folder + QStringLiteral("/ZUL_Dorvan.ini"), 0644);
    setMode(folder + QStringLiteral("/Merovan.EXE"), 0755);
    setMode(folder, 0755);

    // A trailing slash on the folder is accepted. A listed file that does not exist is skipped
    // rather than created, and success shows no dialog.
    EXPECT_TRUE(keepOwnFolder(folder + QLatin1Char('/'),
                              {QStringLiteral("ZUL_Dorvan.ini"), QStringLiteral("absent.ini")}));
    EXPECT_TRUE(rec->shown.empty());
    // An accepted 0755 folder is narrowed to 0700 and a listed settings file to 0600, while an
    // unlisted file keeps its 0755.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/ZUL_Dorvan.ini")), 0600u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Merovan.EXE")), 0755u); // not a secret
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/absent.ini")));
}

} // namespace
