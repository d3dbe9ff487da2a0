// The swap of a staged release and the journal it leaves: a failure anywhere in the swap puts
// the old files back, and a journal found at start is read as outside input, so that no row of
// a damaged or planted one moves or removes anything but the viewer's files beneath the
// launcher's folder.

#include "platform/error.h"
#include "shell/설정파일.h"
#include "tests/support/files.h"
#include "tests/support/seams.h"
#include "update/설치일지.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Every entry beneath dir with what it holds, a line each, sorted; the private folder and the
// update log left out.
using Tree = std::string;

// Comparing trees as one sorted string makes a failed check print both listings whole. The filter
// drops the private folder and every `_Update.log` file, which swaps and recoveries write in every
// case, but keeps Log/keep.log, so a change to an ordinary log file would still show.
Tree tree(const QString& dir) {
    return snapshotLines(folderSnapshot(dir, [](const QString& rel) {
        return rel.startsWith(QLatin1String(".dorvan-update")) ||
               rel.endsWith(QLatin1String("_Update.log"));
    }));
}

// Each test starts from the same launcher folder: exe/ holds settings with Ver=1.0, the launcher,
// the old viewer, data.txt and a log, plus a link into outside/. The snapshots oldExe and
// oldOutside are taken last and are what failing cases must come back to.
class InstallJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Each path ends in a slash, so the tests build file paths with plain concatenation.
        exe = root_.path() + QStringLiteral("/exe/");
        outside = root_.path() + QStringLiteral("/outside/");
        update = exe + QStringLiteral(".dorvan-update/");
        writeFileBytes(exe + QStringLiteral("ZUL_Dorvan.ini"), "[General]\r\nVer=1.0\r\n");
        writeFileBytes(exe + QStringLiteral("dorvan"), "the launcher");
        writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "old viewer");
        writeFileBytes(exe + QStringLiteral("data.txt"), "old data");
        writeFileBytes(exe + QStringLiteral("Log/keep.log"), "a log");
        writeFileBytes(outside + QStringLiteral("victim.txt"), "victim");
        writeFileBytes(outside + QStringLiteral("sub/victim.txt"), "victim too");
        // exe/link points at outside/: any name that reaches through it would change outside/,
        // which tests compare against oldOutside.
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(exe + QStringLiteral("link")).constData()),
                  0);
        // The private folder is made here at mode 0700; the assertion also fails if it already
        // exists.
        ASSERT_EQ(::mkdir(QFile::encodeName(update).constData(), 0700), 0);
        // Taken after the link exists, so every expected listing contains `link: <link>`; the
        // private folder is filtered out.
        oldExe = tree(exe);
        oldOutside = tree(outside);
    }

    // A fresh 설치일지 over exe and update, with an empty 설치금지이름 list; tests call it again after a
    // recovery to ask 남아있다 about what is left on disk.
    설치일지 journal() const { return 설치일지(exe, update, 설치금지이름({})); }
    // Writes a header line, a version line, the rows and an `end` line.
    // AnUnreadableJournalMovesNothing shows that a wrong header or a missing `end` makes the whole
    // journal unreadable. The version goes in raw, so tests can plant percent-encoded text in it.
    void writeJournal(const QByteArray& version, const QByteArray& rows) const {
        writeFileBytes(update + QStringLiteral("journal"),
                       "dorvan-install 1\nversion " + version + '\n' + rows + "end\n");
    }
    // Runs 설치복구 on exe with an empty second argument, recording any version in exe's own settings
    // file.
    void recover() const {
        설치복구(exe, {}, [this](const QString& v) { 로컬버젼쓰기(exe, v); });
    }
    QString log() const {
        return readFileText(exe + QStringLiteral("Log/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral("_Update.log"));
    }
    // Parent folders are made first because ::symlink fails when the folder that should hold the
    // link is missing. ASSERT_EQ here returns from this helper only, not from the test.
    void link(const QString& target, const QString& at) const {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    QTemporaryDir root_;
    QString exe, outside, update;
    Tree oldExe, oldOutside;
};

// Two staged files here give two "moved" points. data.txt stays because the release neither stages
// nor drops it.
TEST_F(InstallJournal, TheSwapPutsTheReleaseInPlaceAndRecordsItsVersion) {
    writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
    writeFileBytes(update + QStringLiteral("staging/fonts/a.ttf"), "new font");
    std::vector<QString> points;
    설치일지 j = journal();
    j.지나감 = [&](QStringView p) { points.push_back(p.toString()); };
    j.바꿔넣기(QStringLiteral("2.0"), [this](const QString& v) { 로컬버젼쓰기(exe, v); });

    // The settings file now reads Ver=2.0. The link, the log and the launcher are unchanged.
    EXPECT_EQ(tree(exe),
              "Log: <dir>\nLog/keep.log: a log\nMerovan.EXE: new viewer\n"
              "ZUL_Dorvan.ini: [General]\r\nVer=2.0\r\n\ndata.txt: old data\n"
              "dorvan: the launcher\nfonts: <dir>\nfonts/a.ttf: new font\nlink: <link>\n");
    EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("2.0"));
    EXPECT_EQ(points, (std::vector<QString>{QStringLiteral("journal"), QStringLiteral("moved"),
                                            QStringLiteral("moved"), QStringLiteral("placed"),
                                            QStringLiteral("recorded")}));
    // On success both the journal and the backup folder are gone.
    EXPECT_FALSE(j.남아있다());
    EXPECT_FALSE(QFileInfo::exists(j.백업폴더()));
}

TEST_F(InstallJournal, AFailureAnywhereInTheSwapPutsTheOldFilesBack) {
    struct Case {
        const char* point; // where the swap fails
        int count;
    };
    // With three staged files, ("moved", 3) stops after the last move and before "placed", the
    // latest point at which a roll-back is still possible.
    const Case cases[] = {{"journal", 1}, {"moved", 1}, {"moved", 2}, {"moved", 3}, {"placed", 1}};
    for (const Case& c : cases) {
        writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        writeFileBytes(update + QStringLiteral("staging/data.txt"), "new data");
        writeFileBytes(update + QStringLiteral("staging/fonts/sub/a.ttf"), "new font");
        int seen = 0;
        // Throws on the count-th pass of the chosen point. seen restarts at zero for each case
        // because the lambda is rebuilt inside the loop.
        const auto fail = [&](QStringView p) {
            if (p == QLatin1String(c.point) && ++seen == c.count) {
                throw DorvanError(QStringLiteral("stopped at %1").arg(p));
            }
        };
        설치일지 j = journal();
        j.지나감 = fail;
        try {
            // No case is named "Ver", so this writer never throws and writes nothing. Every case
            // fails before the version would be recorded.
            j.바꿔넣기(QStringLiteral("2.0"), [&](const QString&) { fail(u"Ver"); });
            ADD_FAILURE() << c.point << " " << c.count << ": the swap did not fail";
        } catch (const DorvanError& e) {
            // The error must say the old files were put back, not just that the swap stopped.
            EXPECT_TRUE(e.message().contains(QStringLiteral("were put back")))
                << c.point << ": " << e.message().toStdString();
        }
        EXPECT_EQ(tree(exe), oldExe) << c.point << " " << c.count;
        EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0"));
        EXPECT_FALSE(j.남아있다()) << c.point;
        EXPECT_FALSE(QFileInfo::exists(j.백업폴더())) << c.point;
        // Clears what this case left in 풀폴더 before the next case writes its staging files.
        QDir(j.풀폴더()).removeRecursively();
    }
}

// The staged files are synced before the journal names them, and the moves before `Ver` does: a
// disk that fails either sync leaves the old release, `Ver` and no journal.
TEST_F(InstallJournal, ADiskThatFailsASyncLeavesTheOldRelease) {
    struct Case {
        int sync; // which sync of the file system fails
        const char* what;
    };
    // Sync 1 covers the staged files before the journal names them, and sync 2 covers the moves
    // before `Ver` is written, as the comment above the test says.
    const Case cases[] = {{1, "the staged files"}, {2, "the moves"}};
    for (const Case& c : cases) {
        writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        writeFileBytes(update + QStringLiteral("staging/fonts/a.ttf"), "new font");
        설치일지 j = journal();
        {
            // The fault lasts only for this block, so the checks and the cleanup below run with
            // working syncs.
            ScopedFileSystemSyncFault fault(c.sync, EIO);
            try {
                j.바꿔넣기(QStringLiteral("2.0"),
                           [this](const QString& v) { 로컬버젼쓰기(exe, v); });
                ADD_FAILURE() << c.what << ": the swap did not fail";
            } catch (const DorvanError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("Cannot sync")))
                    << c.what << ": " << e.message().toStdString();
            }
        }
        EXPECT_EQ(tree(exe), oldExe) << c.what;
        EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0")) << c.what;
        EXPECT_FALSE(j.남아있다()) << c.what;
        QDir(j.풀폴더()).removeRecursively();
    }
}

// A release that drops files: they go with the swap, come back with a roll-back at any point,
// and a name to remove is held to the same rules as a name to put in.
TEST_F(InstallJournal, FilesTheReleaseDropsGoWithTheSwapAndComeBackWithARollBack) {
    // An old font beside the old data, so that removing it leaves the fonts folder empty. The
    // expected listing shows that the empty folder stays.
    writeFileBytes(exe + QStringLiteral("fonts/old.ttf"), "old font");
    oldExe = tree(exe);
    // never-there.txt is absent from disk. The run to the end shows only two "removed" points for
    // three names, so a missing name is skipped rather than failing the swap.
    const QStringList gone{QStringLiteral("data.txt"), QStringLiteral("fonts/old.ttf"),
                           QStringLiteral("never-there.txt")};
    struct Case {
        const char* point; // where the swap fails; "" for nowhere
        int count;
    };
    // The "" case sets no failure point and runs the swap to the end.
    const Case cases[] = {{"journal", 1}, {"moved", 1},  {"removed", 1},
                          {"removed", 2}, {"placed", 1}, {"", 0}};
    for (const Case& c : cases) {
        writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        int seen = 0;
        std::vector<QString> points;
        설치일지 j = journal();
        j.지나감 = [&](QStringView p) {
            points.push_back(p.toString());
            if (p == QLatin1String(c.point) && ++seen == c.count) {
                throw DorvanError(QStringLiteral("stopped at %1").arg(p));
            }
        };
        const auto record = [this](const QString& v) { 로컬버젼쓰기(exe, v); };
        // The empty point string marks the case that must succeed.
        if (*c.point == 0) {
            j.바꿔넣기(QStringLiteral("2.0"), record, gone);
            // Removals fall between the moves and the placing, one point for each name that
            // exists.
            EXPECT_EQ(points,
                      (std::vector<QString>{QStringLiteral("journal"), QStringLiteral("moved"),
                                            QStringLiteral("removed"), QStringLiteral("removed"),
                                            QStringLiteral("placed"), QStringLiteral("recorded")}));
            // data.txt and fonts/old.ttf are gone and the new viewer is in. fonts remains as an
            // empty folder.
            EXPECT_EQ(tree(exe), "Log: <dir>\nLog/keep.log: a log\nMerovan.EXE: new viewer\n"
                                 "ZUL_Dorvan.ini: [General]\r\nVer=2.0\r\n\ndorvan: the launcher\n"
                                 "fonts: <dir>\nlink: <link>\n");
        } else {
            EXPECT_THROW(j.바꿔넣기(QStringLiteral("2.0"), record, gone), DorvanError)
                << c.point << " " << c.count;
            EXPECT_EQ(tree(exe), oldExe) << c.point << " " << c.count;
            EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0"));
        }
        EXPECT_FALSE(j.남아있다()) << c.point;
        EXPECT_FALSE(QFileInfo::exists(j.백업폴더())) << c.point;
        QDir(j.풀폴더()).removeRecursively();
    }
}

TEST_F(InstallJournal, AFileToRemoveOutsideTheRulesMovesNothing) {
    writeFileBytes(exe + QStringLiteral("fonts/a.ttf"), "a font");
    oldExe = tree(exe);
    // Each name breaks a rule. It is the settings file, the log folder in other case, the
    // launcher, a path through the link, a path out of the folder, a folder, the private folder,
    // the viewer this release also stages, or a name with an empty component.
    const char* const names[] = {"ZUL_Dorvan.ini",         "log/keep.log",          "dorvan",
                                 "link/victim.txt",        "../outside/victim.txt", "fonts",
                                 ".dorvan-update/journal", "Merovan.EXE",           "data.txt//x"};
    for (const char* name : names) {
        writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        설치일지 j = journal();
        // The version writer is an empty function and is never called, because the refusal comes
        // before anything moves.
        EXPECT_THROW(j.바꿔넣기(QStringLiteral("2.0"), {}, {QString::fromUtf8(name)}), DorvanError)
            << name;
        EXPECT_EQ(tree(exe), oldExe) << name;
        EXPECT_EQ(tree(outside), oldOutside) << name;
        EXPECT_FALSE(j.남아있다()) << name;
        QDir(j.풀폴더()).removeRecursively();
    }
}

// Once every file is in place the install is done: a version that cannot be recorded leaves
// the new files, the journal and the backups go, and the caller learns why `Ver` stayed old.
TEST_F(InstallJournal, AVersionThatCannotBeRecordedLeavesTheInstallInPlace) {
    writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
    설치일지 j = journal();
    std::vector<QString> points;
    j.지나감 = [&](QStringView p) { points.emplace_back(p.toString()); };
    try {
        // The writer fails after every file is placed, so the swap reports 버젼기록실패 carrying the
        // writer's own message instead of rolling back.
        j.바꿔넣기(QStringLiteral("2.0"), [](const QString&) {
            throw DorvanError(QStringLiteral("Unable to write to the settings"));
        });
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const 버젼기록실패& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to the settings"));
    }
    EXPECT_EQ(readFileBytes(exe + QStringLiteral("Merovan.EXE")), "new viewer");
    EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0"));
    // The point list ends at "placed": the failed write passes no "recorded" point.
    EXPECT_EQ(points.back(), QStringLiteral("placed")) << "never \"recorded\"";
    EXPECT_FALSE(j.남아있다());
    EXPECT_FALSE(QFileInfo::exists(j.백업폴더()));
}

TEST_F(InstallJournal, AReleaseThatWouldTakeTheLaunchersPlacesMovesNothing) {
    // The names Windows would read as the launcher's own files are refused here too, so that a
    // release that installs here cannot take dorvan.exe or the settings file there.
    const char* const entries[] = {
        "ZUL_Dorvan.ini", "zul_dorvan.INI", "LOG/x.log", "dorvan", "link/victim.txt",
        "Merovan.EXE/x", ".dorvan-update/x", "DORVAN.exe", "dorvan.exe.", "ZUL_Dorvan.ini ",
        "ZUL_DO~1.INI", "ZUL_Dorvan.ini:x", "Log./x.log", "fonts/NUL.ttf",
        // One file with readme.txt on Windows, which would keep whichever came last.
        "README.TXT"};
    for (const char* entry : entries) {
        // readme.txt is staged in every case so that "README.TXT" has the partner it would collide
        // with on Windows.
        writeFileBytes(update + QStringLiteral("staging/readme.txt"), "new readme");
        writeFileBytes(update + QStringLiteral("staging/") + QString::fromUtf8(entry), "evil");
        설치일지 j = journal();
        // The version writer is an empty function and is never reached: each refusal comes before
        // any move.
        EXPECT_THROW(j.바꿔넣기(QStringLiteral("2.0"), {}), DorvanError) << entry;
        EXPECT_EQ(tree(exe), oldExe) << entry;
        EXPECT_EQ(tree(outside), oldOutside) << entry;
        EXPECT_FALSE(j.남아있다()) << entry;
        QDir(j.풀폴더()).removeRecursively();
    }
}

TEST_F(InstallJournal, HostileRowsMoveNothingOutsideTheRules) {
    struct Case {
        const char* what;
        QByteArray rows;
        // Cases without plant leave no backup, so only the row itself is tested.
        std::function<void()> plant; // what makes the row look done, so a roll-back would act
    };
    const QString backup = update + QStringLiteral("backup/");
    // Names in rows are percent-encoded, so %5C carries a backslash and %0A a newline. The
    // absolute path keeps its slashes unencoded.
    const Case cases[] = {
        {"a path out of the folder", "new ../outside/victim.txt\n", {}},
        {"an absolute path",
         "new " + QUrl::toPercentEncoding(outside + QStringLiteral("victim.txt"), "/") + '\n',
         {}},
        {"dot-dot inside", "new fonts/../../outside/victim.txt\n", {}},
        {"a backslash path", "new ..%5Coutside%5Cvictim.txt\n", {}},
        {"an empty component", "new data.txt//x\n", {}},
        {"a dot component", "replace ./data.txt\n", {}},
        {"a newline in the name", "new data.txt%0Aevil\n", {}},
        {"the settings file", "replace ZUL_Dorvan.ini\n",
         [&] { writeFileBytes(backup + QStringLiteral("ZUL_Dorvan.ini"), "[Update]\r\n"); }},
        {"the settings file in other case", "replace zul_DORVAN.ini\n",
         [&] { writeFileBytes(backup + QStringLiteral("zul_DORVAN.ini"), "[Update]\r\n"); }},
        {"the log folder", "new log/keep.log\n", {}},
        {"the executable", "replace dorvan\n",
         [&] { writeFileBytes(backup + QStringLiteral("dorvan"), "evil launcher"); }},
        {"the private folder", "new .dorvan-update/journal\n", {}},
        {"through a link in the launcher's folder", "new link/victim.txt\n", {}},
        {"through a link in the backups", "replace sub/victim.txt\n",
         [&] { link(outside + QStringLiteral("sub"), backup + QStringLiteral("sub")); }},
        {"through a link in staging", "new sub/victim.txt\n",
         [&] {
             // A viewer file under exe/sub gives the row something to act on, while staging/sub
             // leads to outside/sub.
             writeFileBytes(exe + QStringLiteral("sub/victim.txt"), "a viewer file");
             link(outside + QStringLiteral("sub"), update + QStringLiteral("staging/sub"));
         }},
        {"an unknown kind of row", "delete ../outside/victim.txt\n", {}},
        {"a removal out of the folder", "remove ../outside/victim.txt\n", {}},
        {"a removal of the settings file", "remove ZUL_Dorvan.ini\n", {}},
        {"a removal through a link", "remove link/victim.txt\n", {}},
        {"a row without a name", "new\n", {}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty private folder, and the lines below drop the exe/sub left
        // by the staging-link case.
        QDir(update).removeRecursively();
        ::mkdir(QFile::encodeName(update).constData(), 0700);
        QFile::remove(exe + QStringLiteral("sub/victim.txt"));
        QDir(exe + QStringLiteral("sub")).removeRecursively();
        if (c.plant) {
            c.plant();
        }
        // Taken after planting, so the check below demands that recovery changed nothing at all in
        // exe.
        const Tree planted = tree(exe);
        // Deletes today's update log so that the "1 journal rows refused" check reads only this
        // case's recovery.
        QFile::remove(exe + QStringLiteral("Log/") +
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                      QStringLiteral("_Update.log"));
        // Version 9.9 never reaches the settings: Ver must still read 1.0 after recovery.
        writeJournal("9.9", c.rows);
        recover();
        EXPECT_EQ(tree(outside), oldOutside) << c.what;
        EXPECT_EQ(tree(exe), planted) << c.what;
        EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0")) << c.what;
        EXPECT_TRUE(log().contains(QStringLiteral("1 journal rows refused")))
            << c.what << ": " << log().toStdString();
        // A journal whose rows are refused is still removed, so it is not read again at the next
        // start.
        EXPECT_FALSE(journal().남아있다()) << c.what;
    }
}

TEST_F(InstallJournal, AGoodRowBesideAHostileOneIsStillRolledBack) {
    // Killed after the viewer went in and before readme.txt did.
    writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "new viewer");
    writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "old viewer");
    writeFileBytes(update + QStringLiteral("staging/readme.txt"), "new readme");
    // The hostile middle row is skipped. readme.txt still sits in staging, so the install is not
    // finished, and the replaced viewer comes back from the backup.
    writeJournal("2.0", "replace Merovan.EXE\nnew ../outside/victim.txt\nnew readme.txt\n");
    recover();
    EXPECT_EQ(tree(exe), oldExe);
    EXPECT_EQ(tree(outside), oldOutside);
    EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0"));
    EXPECT_TRUE(log().contains(QStringLiteral("rolled back (1 journal rows refused)")))
        << log().toStdString();
}

// A stop after a file was taken away: with every other row done the install is finished and
// the file stays gone; with a new file still in staging it comes back with the rest.
TEST_F(InstallJournal, RecoveryFinishesOrRollsBackARemoval) {
    // true: every row is done, so recovery finishes the install and records 2.0. false: the viewer
    // is still staged, so recovery rolls back and data.txt returns.
    for (const bool allPlaced : {true, false}) {
        QDir(update).removeRecursively();
        ::mkdir(QFile::encodeName(update).constData(), 0700);
        writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "old viewer");
        writeFileBytes(exe + QStringLiteral("data.txt"), "old data");
        로컬버젼쓰기(exe, QStringLiteral("1.0"));
        const Tree before = tree(exe);
        if (allPlaced) {
            writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "new viewer");
        } else {
            writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        }
        writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "old viewer");
        // Moves data.txt into the backup folder, as a removal would before the stop.
        QFile::rename(exe + QStringLiteral("data.txt"), update + QStringLiteral("backup/data.txt"));
        writeJournal("2.0", "replace Merovan.EXE\nremove data.txt\n");
        recover();
        if (allPlaced) {
            EXPECT_EQ(readFileBytes(exe + QStringLiteral("Merovan.EXE")), "new viewer");
            EXPECT_FALSE(QFileInfo::exists(exe + QStringLiteral("data.txt")));
            EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("2.0"));
        } else {
            EXPECT_EQ(tree(exe), before);
        }
        // Either way the backup folder goes once recovery is done.
        EXPECT_FALSE(QFileInfo::exists(update + QStringLiteral("backup"))) << allPlaced;
        EXPECT_FALSE(journal().남아있다()) << allPlaced;
    }
}

// Recovery that finishes an install records its version; when that write is in place but its
// folder cannot be synced, the settings file names the new version already, so the files stay
// new too: rolling them back would leave `Ver` naming a viewer that is not there.
TEST_F(InstallJournal, AFinishedRecoveryWhoseVersionIsWrittenButNotSyncedKeepsTheNewFiles) {
    // Killed after every file went in, before `Ver` was written.
    writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "new viewer");
    writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "old viewer");
    writeJournal("2.0", "replace Merovan.EXE\n");
    {
        // Only syncing the folder of the settings file fails. The write of Ver=2.0 itself lands,
        // so the files must stay new to match it.
        ScopedFolderSyncFault fault(exe + QStringLiteral("ZUL_Dorvan.ini"), EIO);
        recover();
    }
    EXPECT_EQ(readFileBytes(exe + QStringLiteral("Merovan.EXE")), "new viewer");
    EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("2.0"));
    EXPECT_FALSE(journal().남아있다());
    EXPECT_FALSE(QFileInfo::exists(journal().백업폴더()));
    // The log names the finished version and the message of the failed write that follows.
    EXPECT_TRUE(log().contains(QStringLiteral("version 2.0 was finished; Wrote ")))
        << log().toStdString();
}

TEST_F(InstallJournal, AVersionThatIsNoSingleLineIsNeverRecorded) {
    // Every file is in place, so the install would be finished: but not with this version.
    writeFileBytes(exe + QStringLiteral("Merovan.EXE"), "new viewer");
    writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "old viewer");
    // Decoded, this version spans several lines and would add an [Update] section to the settings.
    // Recovery must refuse to record it, leaving the settings bytes as they were, and roll the
    // viewer back from the backup.
    writeJournal("9.9%0D%0A%5BUpdate%5D%0D%0APublicKey=evil", "replace Merovan.EXE\n");
    const QByteArray settings = readFileBytes(exe + QStringLiteral("ZUL_Dorvan.ini"));
    recover();
    EXPECT_EQ(readFileBytes(exe + QStringLiteral("ZUL_Dorvan.ini")), settings);
    EXPECT_EQ(tree(exe), oldExe) << "rolled back instead";
}

TEST_F(InstallJournal, AnUnreadableJournalMovesNothing) {
    // Each journal is unreadable in a different way: empty, no header, no `end`, an unknown header
    // number, or no header line at all.
    const QByteArray journals[] = {
        "",
        "garbage",
        "dorvan-install 1\nversion 2.0\nreplace Merovan.EXE\n", // cut short
        "dorvan-install 2\nversion 2.0\nreplace Merovan.EXE\nend\n",
        "version 2.0\nreplace Merovan.EXE\nend\n",
    };
    for (const QByteArray& text : journals) {
        // As a roll-back would find it: the viewer moved aside, the new one not yet in.
        QFile::remove(exe + QStringLiteral("Merovan.EXE"));
        writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "older viewer");
        writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        writeFileBytes(update + QStringLiteral("journal"), text);
        const Tree before = tree(exe);
        recover();
        // Neither copy is put in: Merovan.EXE stays missing.
        EXPECT_EQ(tree(exe), before) << text.constData();
        EXPECT_EQ(tree(outside), oldOutside);
        EXPECT_TRUE(log().contains(QStringLiteral("unreadable install journal")))
            << text.constData();
        // The unreadable journal is removed all the same.
        EXPECT_FALSE(journal().남아있다());
    }
}

TEST_F(InstallJournal, APrivateFolderThatIsALinkIsNotRead) {
    QDir(update).removeRecursively();
    const QString elsewhere = root_.path() + QStringLiteral("/elsewhere/");
    writeFileBytes(elsewhere + QStringLiteral("backup/Merovan.EXE"), "planted viewer");
    writeFileBytes(elsewhere + QStringLiteral("journal"),
                   "dorvan-install 1\nversion 9.9\nreplace Merovan.EXE\nnew data.txt\nend\n");
    // chopped(1) drops the trailing slash, so the link takes the private folder's own name.
    link(elsewhere, update.chopped(1));
    recover();
    // Nothing planted behind the link is applied: the old viewer and data stay, and Ver stays 1.0.
    EXPECT_EQ(readFileBytes(exe + QStringLiteral("Merovan.EXE")), "old viewer");
    EXPECT_EQ(readFileBytes(exe + QStringLiteral("data.txt")), "old data");
    EXPECT_EQ(로컬버젼읽기(exe), QStringLiteral("1.0"));
    // Recovery does not delete the journal through the link either.
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("journal")));
}

} // namespace
