// What people do with the launcher, end to end, with every program real.

#include "tests/e2e/e2e_fixture.h"

namespace {

TEST_F(Journey, NewUserSignsUpIsUpdatedAndComesBackWithoutADownload) {
    offerRelease(QStringLiteral("1.00.00.01"));
    settings().writeString(QStringLiteral("General"), QStringLiteral("Ver"),
                           QStringLiteral("1.00.00.00"));
    startLauncher();

    // Coordinates are in the login window's client area, so they follow its layout.
    click(window, 160, 138); // 회원가입
    const QString signup = x.waitForWindow(QStringLiteral("회원가입"));
    ASSERT_FALSE(signup.isEmpty());
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), signup});
    // The sign-up fields take ID, password and phone in tab order; the password keeps the secret-
    // prefix so TearDown's check of the server log covers it too.
    type(QStringLiteral("newcomer"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("secret-new"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("010-5555-9876"));
    click(signup, 73, 234); // 가 입, with no recommender
    // Leaving the recommender blank brings up a box titled 오류; Return accepts its default, which
    // the server then records as 수원.
    const QString question = x.waitForWindow(QStringLiteral("오류"));
    ASSERT_FALSE(question.isEmpty()) << "the recommender question";
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question});
    key(QStringLiteral("Return")); // OK: "수원"

    // Signed up, logged in at once, updated, the viewer started, the launcher gone.
    expectLauncherEnds();
    // viewerSaid waits up to 20 seconds for the start line and returns all of dorvan.out, which
    // the launcher and the viewer share.
    EXPECT_TRUE(viewerSaid(QStringLiteral("newcomer"))
                    .contains(QStringLiteral("Merovan: started for \"newcomer\"")));
    EXPECT_EQ(installedVersion(), QStringLiteral("1.00.00.01"));
    // The viewer taken from the zip needs its execute bit, or it could not have started.
    EXPECT_TRUE(QFileInfo(inApp(QStringLiteral("Merovan.EXE"))).isExecutable());
    EXPECT_FALSE(QFile::exists(inApp(archive))) << "the archive is deleted";
    EXPECT_TRUE(memberd->logText().contains(
        QStringLiteral("sign-up ok id=\"newcomer\" recommender=\"수원\"")));
    // Counting the RETR line together with its newline matches this archive's download exactly;
    // the second run below must leave the count at one.
    EXPECT_EQ(ftp->log().count(QStringLiteral("<- RETR ") + archive + QLatin1Char('\n')), 1);
    // The viewer outlives the launcher, so it is ended here by its full path before the second run
    // starts another.
    runTool(QStringLiteral("/usr/bin/pkill"),
            {QStringLiteral("-f"), QLatin1Char('^') + inApp(QStringLiteral("Merovan.EXE"))});

    // The same user again: the viewer is current, so it starts at once.
    QFile::remove(inApp(QStringLiteral("dorvan.out")));
    // dorvan.out was removed just above, so the start line viewerSaid waits for can only come from
    // this second run.
    startLauncher();
    typeLogin(QStringLiteral("newcomer"), QStringLiteral("secret-new"));
    expectLauncherEnds();
    EXPECT_TRUE(
        viewerSaid(QStringLiteral("newcomer")).contains(QStringLiteral("Merovan: started")));
    EXPECT_EQ(ftp->log().count(QStringLiteral("<- RETR ") + archive + QLatin1Char('\n')), 1)
        << "no second download";
}

TEST_F(Journey, BlockedUserSeesTheServersTextInABoxThatClosesItself) {
    // SetUp created kim with this password, so the block is the only reason for the refusal.
    store.admin({QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("kim")});
    startLauncher();
    typeLogin(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    EXPECT_FALSE(x.waitForWindow(QStringLiteral("로그인")).isEmpty()) << "the refusal box";
    // The box must close within 15 seconds without any key being pressed.
    EXPECT_TRUE(x.waitForNoWindow(QStringLiteral("로그인"), 15'000)) << "it closes by itself";
    EXPECT_FALSE(x.waitForWindow(kLoginTitle).isEmpty()) << "the login window stays";
    EXPECT_TRUE(memberd->logText().contains(QStringLiteral("id=\"kim\"")));
    click(window, 255, 138); // 취 소
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 0);
}

TEST_F(Journey, ARestartedServerIsReachedAgainOnTheSameRun) {
    startLauncher();
    // Stopping the server while the login window is open drops the launcher's connection; a
    // non-empty communication log within 20 seconds shows the drop was noticed.
    EXPECT_EQ(memberd->stop(), 0);
    EXPECT_TRUE(waitUntil([&] { return !communicationLog().isEmpty(); }, std::chrono::seconds(20)))
        << "the lost connection is written to the communication log";
    // The new server listens on the same host and port 31058, and the login below shows the
    // running launcher reaches it again.
    startMemberd();
    // Viewer present and current: a login that goes through starts it at once.
    QFile::copy(QStringLiteral(DORVAN_BINARY_DIR "/demo/Merovan.EXE"),
                inApp(QStringLiteral("Merovan.EXE")));
    typeLogin(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    expectLauncherEnds();
    EXPECT_TRUE(
        viewerSaid(QStringLiteral("kim")).contains(QStringLiteral("Merovan: started for \"kim\"")));
    EXPECT_TRUE(memberd->logText().contains(QStringLiteral("login ok id=\"kim\"")));
}

TEST_F(Journey, UpdateServerDownThenBackUp) {
    // The release is published and the settings point at the FTP server, then the server stops, so
    // the launcher learns of version 2.0 but cannot fetch it.
    offerRelease(QStringLiteral("2.0"));
    ftp->stop();
    startLauncher();
    typeLogin(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    // The error report is titled after the program; Return dismisses it, and the launcher stays
    // open for another try.
    const QString report = x.waitForWindow(QStringLiteral("dorvan"));
    ASSERT_FALSE(report.isEmpty()) << "the error report";
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), report});
    key(QStringLiteral("Return"));
    EXPECT_TRUE(x.waitForNoWindow(QStringLiteral("dorvan")));
    EXPECT_TRUE(launcher->running()) << "the window stays";

    // startFtp passes on the earlier port and writes whatever port the new server got into the
    // settings, so the same launcher finds it.
    startFtp();
    typeLogin(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    expectLauncherEnds();
    EXPECT_TRUE(
        viewerSaid(QStringLiteral("kim")).contains(QStringLiteral("Merovan: started for \"kim\"")));
    // The second login completes the update, so Ver now reads 2.0.
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
}

} // namespace
