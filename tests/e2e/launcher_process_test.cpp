// The real dorvan, copied into a fresh directory of its own, on a private X server, typed into
// with xdotool. The launcher's server port is fixed, so each test's membership server listens on
// that port at a loopback address of its own.

#include "platform/profile_file.h"
#include "tests/server/support/지원.h"
#include "tests/support/fake_peer.h"
#include "tests/support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kLoginTitle = QStringLiteral("Dorvan 로그인");

class LauncherProcess : public ::testing::Test {
protected:
    void SetUp() override {
        db = storeDir.filePath(QStringLiteral("members.sqlite"));
        ASSERT_EQ(관리실행({QStringLiteral("--db"), db, QStringLiteral("user"),
                            QStringLiteral("add"), QStringLiteral("kim")},
                           "secret-kim\n")
                      .종료코드,
                  0);
        auto* rng = QRandomGenerator::global();
        host = QStringLiteral("127.%1.%2.%3")
                   .arg(rng->bounded(1, 255))
                   .arg(rng->bounded(1, 255))
                   .arg(rng->bounded(2, 255));
        memberd = std::make_unique<MemberdProcess>(
            QStringList{QStringLiteral("--db"), db, QStringLiteral("--listen"), host + ":31058"});

        const QString exe = QDir(appDir.path()).filePath(QStringLiteral("dorvan"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(DORVAN_BINARY_DIR "/app/dorvan"), exe));
        ProfileFile(settingsPath())
            .writeString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), host);
    }
    void TearDown() override {
        launcher.reset();
        if (memberd) {
            EXPECT_EQ(memberd->멈추기(), 0);
        }
    }

    void startLauncher() {
        ChildProcess::Options options;
        options.environment = x.environment();
        options.stderrPath = QDir(appDir.path()).filePath(QStringLiteral("dorvan.err"));
        launcher = std::make_unique<ChildProcess>(
            QDir(appDir.path()).filePath(QStringLiteral("dorvan")), QStringList{}, options);
        window = x.waitForWindow(kLoginTitle);
        ASSERT_FALSE(window.isEmpty()) << launcherErrors().toStdString();
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }
    void xdo(const QStringList& args) {
        const auto r = x.run(QStringLiteral("/usr/bin/xdotool"), args);
        ASSERT_EQ(r.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString();
    }
    void type(const QString& text) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    void key(const QString& name) { xdo({QStringLiteral("key"), name}); }
    // A click at a point of the login window's client area.
    void click(int left, int top) {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(left),
             QString::number(top), QStringLiteral("click"), QStringLiteral("1")});
    }
    void installStubViewer() {
        QFile f(QDir(appDir.path()).filePath(QStringLiteral("Merovan.EXE")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > viewer-args.tmp && mv viewer-args.tmp "
                "viewer-args.txt\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    QString settingsPath() const {
        return QDir(appDir.path()).filePath(QStringLiteral("ZUL_Dorvan.ini"));
    }
    QString launcherErrors() const {
        QFile f(QDir(appDir.path()).filePath(QStringLiteral("dorvan.err")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    XvfbDisplay x;
    QTemporaryDir storeDir;
    QTemporaryDir appDir;
    QString db;
    QString host;
    std::unique_ptr<MemberdProcess> memberd;
    std::unique_ptr<ChildProcess> launcher;
    QString window;
};

TEST_F(LauncherProcess, ShowsItsWindowAndExitsCleanlyWhenCancelled) {
    startLauncher();
    // A wrong password: the server's refusal comes up in its own box, which closes by itself.
    type(QStringLiteral("kim"));
    key(QStringLiteral("Return"));
    type(QStringLiteral("wrong-pw"));
    key(QStringLiteral("Return"));
    EXPECT_FALSE(x.waitForWindow(QStringLiteral("로그인")).isEmpty()) << "refusal box";
    EXPECT_TRUE(x.waitForNoWindow(QStringLiteral("로그인"), 15'000)) << "the box closes itself";
    EXPECT_TRUE(memberd->로그기다리기(QStringLiteral("login refused")));

    click(255, 138); // 취 소
    ASSERT_TRUE(launcher->waitForFinished(20'000));
    EXPECT_EQ(launcher->exitCode(), 0) << launcherErrors().toStdString();
    EXPECT_EQ(ProfileFile(settingsPath())
                  .readString(QStringLiteral("General"), QStringLiteral("Ver"), QString()),
              QStringLiteral("0.00.00.00"));
}

TEST_F(LauncherProcess, ALoginFromTheKeyboardStartsTheViewerAndEnds) {
    installStubViewer();
    startLauncher();
    type(QStringLiteral("kim"));
    key(QStringLiteral("Return"));
    type(QStringLiteral("secret-kim"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(launcher->waitForFinished(20'000))
        << "the launcher closes after starting the viewer";
    EXPECT_EQ(launcher->exitCode(), 0) << launcherErrors().toStdString();
    QFile args(QDir(appDir.path()).filePath(QStringLiteral("viewer-args.txt")));
    ASSERT_TRUE(waitUntil([&] { return args.exists(); }));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList words =
        QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0], QStringLiteral("kim"));
    EXPECT_EQ(words[1], QStringLiteral("secret-kim"));
    EXPECT_FALSE(memberd->로그().contains(QStringLiteral("secret-kim")))
        << "no password in the log";
}

} // namespace
