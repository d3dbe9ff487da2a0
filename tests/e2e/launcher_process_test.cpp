// The real dorvan on its own: its window, the keyboard, a refusal, cancelling, a login that
// starts the viewer with the right command line.

#include "tests/e2e/e2e_fixture.h"

#include <sys/stat.h>

namespace {

using LauncherProcess = Journey;

TEST_F(LauncherProcess, ShowsItsWindowAndExitsCleanlyWhenCancelled) {
    startLauncher();
    // A wrong password: the server's refusal comes up in its own box, which closes by itself.
    type(QStringLiteral("kim"));
    key(QStringLiteral("Return"));
    type(QStringLiteral("wrong-pw"));
    key(QStringLiteral("Return"));
    EXPECT_FALSE(x.waitForWindow(QStringLiteral("로그인")).isEmpty()) << "refusal box";
    EXPECT_TRUE(x.waitForNoWindow(QStringLiteral("로그인"), 15'000)) << "the box closes itself";
    EXPECT_TRUE(memberd->waitForLog(QStringLiteral("login refused")));

    click(window, 255, 138); // 취 소
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 0) << text(QStringLiteral("dorvan.err")).toStdString();
    EXPECT_EQ(installedVersion(), QStringLiteral("0.00.00.00"));
}

// A folder others may write could hold their settings (another server, another release key) or
// their programs: the launcher says so in its error box and ends, having read nothing there and
// reached no server.
TEST_F(LauncherProcess, RefusesToRunFromAFolderOthersMayWrite) {
    ASSERT_EQ(::chmod(QFile::encodeName(appDir.path()).constData(), 0777), 0);
    ChildProcess::Options options;
    options.environment = x.environment();
    options.stdoutPath = inApp(QStringLiteral("dorvan.out"));
    options.stderrPath = inApp(QStringLiteral("dorvan.err"));
    launcher =
        std::make_unique<ChildProcess>(inApp(QStringLiteral("dorvan")), QStringList{}, options);
    // The application's error box carries the program's name.
    const QString box = x.waitForWindow(QStringLiteral("dorvan"));
    ASSERT_FALSE(box.isEmpty()) << text(QStringLiteral("dorvan.err")).toStdString();
    EXPECT_TRUE(x.waitForNoWindow(kLoginTitle, 0));
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    key(QStringLiteral("Return"));
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 1);
    EXPECT_FALSE(memberd->logText().contains(QStringLiteral("connected ")))
        << memberd->logText().toStdString();
    EXPECT_FALSE(QFile::exists(inApp(QStringLiteral("Log"))));
}

TEST_F(LauncherProcess, ALoginFromTheKeyboardStartsTheViewerWithItsCommandLine) {
    QFile f(inApp(QStringLiteral("Merovan.EXE")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > viewer-args.tmp && mv viewer-args.tmp "
            "viewer-args.txt\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

    startLauncher();
    type(QStringLiteral("kim"));
    key(QStringLiteral("Return"));
    type(QStringLiteral("secret-kim"));
    key(QStringLiteral("Return"));
    expectLauncherEnds();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(inApp(QStringLiteral("viewer-args.txt"))); }));
    const QStringList words =
        text(QStringLiteral("viewer-args.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0], QStringLiteral("kim"));
    EXPECT_EQ(words[1], QStringLiteral("secret-kim"));
    EXPECT_GT(words[2].toULongLong(), 15000u);
}

// Every update writes into the launcher's folder: a plugin folder planted there (by a release,
// or by anyone who can write the folder) must never be scanned, let alone loaded.
TEST_F(LauncherProcess, LoadsQtPluginsOnlyFromQtsOwnFolder) {
    for (const QString& folder : {QStringLiteral("platforms"), QStringLiteral("styles"),
                                  QStringLiteral("accessiblebridge")}) {
        ASSERT_TRUE(QDir().mkpath(inApp(folder)));
        QFile planted(inApp(folder + QStringLiteral("/libplanted.so")));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("not a library");
    }
    startLauncher({QStringLiteral("QT_DEBUG_PLUGINS=1")});
    click(window, 255, 138); // 취 소
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 0);
    const QString err = text(QStringLiteral("dorvan.err"));
    // Qt says where it looks: its own folder, and nothing beside the executable.
    EXPECT_TRUE(err.contains(QStringLiteral("checking directory path"))) << err.toStdString();
    EXPECT_FALSE(err.contains(inApp(QStringLiteral("platforms")))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("libplanted"))) << err.toStdString();
}

// A launcher stopped after the last new file went in and before `Ver` was written: the next
// start finishes the install before the data module reads `Ver`, so the version it records at
// the end is the one installed.
TEST_F(LauncherProcess, FinishesAnInterruptedInstallBeforeItReadsTheVersion) {
    writeFileBytes(inApp(QStringLiteral("Merovan.EXE")), "new viewer");
    writeFileBytes(inApp(QStringLiteral(".dorvan-update/backup/Merovan.EXE")), "old viewer");
    writeFileBytes(inApp(QStringLiteral(".dorvan-update/journal")),
                   "dorvan-install 1\nversion 2.0\nreplace Merovan.EXE\nend\n");
    startLauncher();
    click(window, 255, 138); // 취 소
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 0);
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(text(QStringLiteral("Merovan.EXE")), QStringLiteral("new viewer"));
    EXPECT_FALSE(QFileInfo::exists(inApp(QStringLiteral(".dorvan-update/journal"))));
    EXPECT_FALSE(QFileInfo::exists(inApp(QStringLiteral(".dorvan-update/backup"))));
    const QString log =
        text(QStringLiteral("Log/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
             QStringLiteral("_Update.log"));
    EXPECT_EQ(log.count(QStringLiteral("an interrupted install of version 2.0 was finished")), 1)
        << log.toStdString();
}

} // namespace
