#pragma once
// The real programs as a person meets them: dorvan copied into a fresh directory of its own,
// the membership server, the update FTP server with a signed release of the demo viewer, all on
// a private X server and driven with xdotool. The launcher's server port is fixed, so each
// test's membership server listens on that port at a loopback address of its own; the FTP
// server takes a free port, which the settings file names.

#include "platform/codepage.h"
#include "platform/profile_file.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/ftp_server.h"
#include "tests/support/memberd.h"
#include "tests/support/releases.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

inline const QString kLoginTitle = QStringLiteral("Dorvan 로그인");

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        store.admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim"),
                     QStringLiteral("--phone"), QStringLiteral("010-5555-1234")},
                    "secret-kim\n");
        auto* rng = QRandomGenerator::global();
        host = QStringLiteral("127.%1.%2.%3")
                   .arg(rng->bounded(1, 255))
                   .arg(rng->bounded(1, 255))
                   .arg(rng->bounded(2, 255));
        startMemberd();
        ASSERT_TRUE(QFile::copy(QStringLiteral(DORVAN_BINARY_DIR "/app/dorvan"),
                                inApp(QStringLiteral("dorvan"))));
        settings().writeString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), host);
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "--- launcher's stderr:\n"
                      << text(QStringLiteral("dorvan.err")).toStdString()
                      << "--- launcher's stdout:\n"
                      << text(QStringLiteral("dorvan.out")).toStdString() << "--- server log:\n"
                      << (memberd ? memberd->logText().right(3000).toStdString() : std::string())
                      << '\n';
        }
        launcher.reset();
        // The viewer outlives the launcher by design; the test ends it.
        runTool(QStringLiteral("/usr/bin/pkill"),
                {QStringLiteral("-f"), QLatin1Char('^') + appDir.path()});
        ftp.reset();
        if (memberd) {
            EXPECT_EQ(memberd->stop(), 0);
            EXPECT_FALSE(memberd->logText().contains(QStringLiteral("secret-")))
                << "a password in the server log";
        }
    }

    // Tools run through the test support's child process (QProcess confuses ThreadSanitizer).
    static int runTool(const QString& program, const QStringList& args) {
        ChildProcess tool(program, args, ChildProcess::Options{});
        return tool.waitForFinished(60'000) ? tool.exitCode() : -1;
    }
    void startMemberd() {
        memberd = std::make_unique<MemberdProcess>(QStringList{QStringLiteral("--db"), store.path(),
                                                               QStringLiteral("--listen"),
                                                               host + QStringLiteral(":31058")});
    }

    // The update side: a signing key, the FTP server and a release of the demo viewer.
    void offerRelease(const QString& version) {
        const QString publicKey = releaseKey(store, keyDir.path());
        ASSERT_FALSE(publicKey.isEmpty());
        settings().writeString(QStringLiteral("Update"), QStringLiteral("PublicKey"), publicKey);
        archive = QStringLiteral("Merovan_%1.zip").arg(QString(version).remove(QLatin1Char('.')));
        const QString zip = releaseDir.filePath(archive);
        QFile::remove(zip);
        QFile::copy(QStringLiteral(DORVAN_BINARY_DIR "/demo/Merovan.EXE"),
                    releaseDir.filePath(QStringLiteral("Merovan.EXE")));
        // The zip tool stores each file it is given under its own name.
        ASSERT_EQ(runTool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"),
                           zip, releaseDir.filePath(QStringLiteral("Merovan.EXE"))}),
                  0);
        publishRelease(store, zip, version, keyDir.path(), ftpDir.path());
        if (!ftp) {
            startFtp();
        }
        settings().writeString(QStringLiteral("FTP"), QStringLiteral("Host"),
                               QStringLiteral("127.0.0.1"));
        settings().writeString(QStringLiteral("FTP"), QStringLiteral("User"), kUpdateUser);
        settings().writeString(QStringLiteral("FTP"), QStringLiteral("Password"), kUpdatePassword);
        ASSERT_TRUE(serverNamesRelease(host.toLatin1().constData(), 31058, version));
    }
    void startFtp() {
        ftp = std::make_unique<FtpServerProcess>(updateFtpOptions(ftpDir.path(), ftpPort));
        ftpPort = ftp->port();
        settings().writeString(QStringLiteral("FTP"), QStringLiteral("Port"),
                               QString::number(ftpPort));
    }

    void startLauncher(const QStringList& extraEnvironment = {}) {
        ChildProcess::Options options;
        options.environment = x.environment();
        for (const QString& setting : extraEnvironment) {
            options.environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        }
        options.stdoutPath = inApp(QStringLiteral("dorvan.out")); // the viewer writes here too
        options.stderrPath = inApp(QStringLiteral("dorvan.err"));
        launcher =
            std::make_unique<ChildProcess>(inApp(QStringLiteral("dorvan")), QStringList{}, options);
        window = x.waitForWindow(kLoginTitle);
        ASSERT_FALSE(window.isEmpty()) << text(QStringLiteral("dorvan.err")).toStdString();
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }
    void xdo(const QStringList& args) {
        const auto r = x.run(QStringLiteral("/usr/bin/xdotool"), args);
        ASSERT_EQ(r.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString();
    }
    void type(const QString& s) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), s});
    }
    void key(const QString& name) { xdo({QStringLiteral("key"), name}); }
    // A click at a point of a window's client area.
    void click(const QString& win, int left, int top) {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), win, QString::number(left),
             QString::number(top), QStringLiteral("click"), QStringLiteral("1")});
    }
    void typeLogin(const QString& id, const QString& password) {
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // Into the ID field first: a click there, then clear what it holds.
        click(window, 180, 50);
        key(QStringLiteral("ctrl+a"));
        type(id);
        key(QStringLiteral("Return"));
        key(QStringLiteral("ctrl+a"));
        type(password);
        key(QStringLiteral("Return"));
    }
    // The launcher closes itself after starting the viewer.
    void expectLauncherEnds() {
        ASSERT_TRUE(launcher->waitForFinished(60'000))
            << "the launcher should have closed; server log:\n"
            << memberd->logText().right(1500).toStdString();
        EXPECT_EQ(launcher->exitCode(), 0) << text(QStringLiteral("dorvan.err")).toStdString();
    }
    // What the demo viewer said when it started, once it has.
    QString viewerSaid(const QString& id) {
        const QString line = QStringLiteral("Merovan: started for \"%1\"").arg(id);
        waitUntil([&] { return text(QStringLiteral("dorvan.out")).contains(line); },
                  std::chrono::seconds(20));
        return text(QStringLiteral("dorvan.out"));
    }

    QString inApp(const QString& name) const { return QDir(appDir.path()).filePath(name); }
    QString text(const QString& name) const { return readFileText(inApp(name)); }
    ProfileFile settings() const { return ProfileFile(inApp(QStringLiteral("ZUL_Dorvan.ini"))); }
    QString installedVersion() const {
        return settings().readString(QStringLiteral("General"), QStringLiteral("Ver"),
                                     QStringLiteral("<none>"));
    }
    QString communicationLog() const { return ::communicationLog(appDir.path()); }

    XvfbDisplay x;
    MemberStore store;
    QTemporaryDir appDir, keyDir, ftpDir, releaseDir;
    QString host, archive, window;
    quint16 ftpPort = 0;
    std::unique_ptr<MemberdProcess> memberd;
    std::unique_ptr<FtpServerProcess> ftp;
    std::unique_ptr<ChildProcess> launcher;
};
