// The update after a login, as the login window runs it: the real membership server names the
// release, a real FTP server serves it, dorvan-admin signed and published it.

#include "tests/update/update_window_fixture.h"

#include <QRandomGenerator>
#include <cerrno>
#include <map>
#include <set>

namespace {

TEST_F(UpdateWindow, OutdatedViewerIsFetchedCheckedUnpackedAndStarted) {
    writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.00.00.09"));
    std::vector<ZipEntry> entries = viewerRelease("hello");
    entries.push_back(zipFile(cp949Name("뷰어") + "/" + cp949Name("똠방각하") + ".txt", "cp949"));
    entries.push_back(zipFile("data\\sub\\deep.bin", QByteArray(300'000, 'x')));
    publish(QStringLiteral("1.00.00.10"), QStringLiteral("Merovan_1.zip"), entries);

    login(QStringLiteral("  kim "), QStringLiteral("secret-kim"));
    // "  kim " is not an account: the login is refused before any update.
    EXPECT_EQ(retrievals(QStringLiteral("Merovan_1.zip")), 0);
    shown->shown.clear();
    login();
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_FALSE(form->isVisible()) << "closed after starting the viewer";

    const QStringList run = viewerRun();
    ASSERT_EQ(run.size(), 4) << run.join(QLatin1Char('|'));
    EXPECT_EQ(QDir(run[0]).canonicalPath(), QDir(exeDir.path()).canonicalPath());
    EXPECT_EQ(run[1], QStringLiteral("kim"));
    EXPECT_EQ(run[2], QStringLiteral("secret-kim"));
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")),
              QStringLiteral("1.00.00.10"));

    EXPECT_TRUE(QFileInfo(inExe(QStringLiteral("Merovan.EXE"))).isExecutable());
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("hello"));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("뷰어/똠방각하.txt"))), QByteArray("cp949"));
    EXPECT_EQ(QFileInfo(inExe(QStringLiteral("data/sub/deep.bin"))).size(), 300'000);
    EXPECT_FALSE(QFileInfo::exists(inExe(QStringLiteral("Merovan_1.zip")))) << "archive deleted";
    EXPECT_FALSE(QFileInfo::exists(inExe(QStringLiteral("Merovan_1.zip.minisig"))));
}

TEST_F(UpdateWindow, TheDecisionFollowsVersionTextAndTheViewersPresence) {
    publish(QStringLiteral("1.10"), QStringLiteral("Merovan_110.zip"), viewerRelease());
    struct Case {
        const char* what;
        QString localVersion; // null: no "Ver" key
        bool viewerPresent;
        bool download;
    };
    const Case cases[] = {
        {"equal and present", QStringLiteral("1.10"), true, false},
        {"equal and missing", QStringLiteral("1.10"), false, true},
        {"1.9 sorts after 1.10", QStringLiteral("1.9"), true, false},
        {"empty version", QStringLiteral(""), true, true},
        {"no version recorded", QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(inExe(QStringLiteral("Merovan.EXE")));
        QFile::remove(inExe(QStringLiteral("viewer-args.txt")));
        freshSettings();
        if (!c.localVersion.isNull()) {
            writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), c.localVersion);
        }
        if (c.viewerPresent) {
            installStubViewer();
        }
        const int before = retrievals(QStringLiteral("Merovan_110.zip"));
        login();
        EXPECT_EQ(retrievals(QStringLiteral("Merovan_110.zip")) - before, c.download ? 1 : 0);
        EXPECT_EQ(viewerRun().size(), 4);
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")),
                  c.download                ? QStringLiteral("1.10")
                  : c.localVersion.isNull() ? QStringLiteral("0.00.00.00")
                                            : c.localVersion);
        form.reset();
        ldm.reset();
    }
}

TEST_F(UpdateWindow, DamagedArchivesShowTheThreeLinesAndAreDeleted) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not a ZIP archive", QByteArray("this is no archive at all")},
        {"empty", QByteArray()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("bad%1.zip").arg(++n);
        const QString archive = releaseDir.filePath(name);
        writeFileBytes(archive, c.bytes);
        placeByHand(QStringLiteral("2.%1").arg(n), archive);
        shown->shown.clear();
        login();
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].kind, Kind::Plain);
        EXPECT_EQ(shown->shown[0].text, kThreeLines);
        EXPECT_EQ(status(), QStringLiteral("압축화일에 문제가 발생"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(installed().isEmpty()) << installed().join(QLatin1Char(' '));
        EXPECT_TRUE(viewerRun(300).isEmpty());
    }
}

TEST_F(UpdateWindow, WhatThePublisherDidNotSignForThisReleaseIsNeverUnpacked) {
    const QString name = QStringLiteral("Merovan_3.zip");
    QTemporaryDir otherKeys;
    const QString otherSecret = otherKeys.filePath(QStringLiteral("other.key"));
    store.admin({QStringLiteral("key"), QStringLiteral("generate"),
                 otherKeys.filePath(QStringLiteral("other.pub")), otherSecret});
    const QString ftpArchive = QDir(ftpDir.path()).filePath(name);
    const QString ftpSignature = ftpArchive + QStringLiteral(".minisig");
    auto sign = [&](const QString& key, const QString& version) {
        store.admin({QStringLiteral("key"), QStringLiteral("sign"), key, ftpArchive,
                     QStringLiteral("--version"), version});
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"unsigned", [&] { QFile::remove(ftpSignature); }},
        {"signed with another key", [&] { sign(otherSecret, QStringLiteral("3.0")); }},
        {"tampered after signing",
         [&] {
             sign(secretKey, QStringLiteral("3.0"));
             QFile f(ftpArchive);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         }},
        {"signed for another version", [&] { sign(secretKey, QStringLiteral("2.9")); }},
        {"signed for another name",
         [&] {
             const QString other = QDir(ftpDir.path()).filePath(QStringLiteral("Other.zip"));
             QFile::remove(other);
             QFile::copy(ftpArchive, other);
             store.admin({QStringLiteral("key"), QStringLiteral("sign"), secretKey, other,
                          QStringLiteral("--version"), QStringLiteral("3.0")});
             QFile::remove(ftpSignature);
             QFile::rename(other + QStringLiteral(".minisig"), ftpSignature);
         }},
        {"no public key",
         [&] { writeSettings(QStringLiteral("Update"), QStringLiteral("PublicKey"), QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(QStringLiteral("Update"), QStringLiteral("PublicKey"), publicKey);
        publish(QStringLiteral("3.0"), name, viewerRelease("payload"));
        c.arrange();
        shown->shown.clear();
        login();
        EXPECT_TRUE(shown->shown.empty());
        EXPECT_EQ(status(), name + QStringLiteral(" 서명 확인 실패"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(installed().isEmpty()) << installed().join(QLatin1Char(' '));
    }
    EXPECT_EQ(로컬버젼, QStringLiteral("0.00.00.00")) << "no new version recorded";
}

TEST_F(UpdateWindow, EscapingEntriesRefuseTheWholeArchive) {
    const std::pair<const char*, ZipEntry> cases[] = {
        {"parent folder", zipFile("../escaped.txt", "x")},
        {"absolute", zipFile("/tmp/dorvan-escaped.txt", "x")},
        {"drive prefix", zipFile("C:\\escaped.txt", "x")},
        {"backslash parent", zipFile("data\\..\\..\\escaped.txt", "x")},
        {"symbolic link", zipLink("data/link", "/etc")},
    };
    int n = 0;
    for (const auto& [what, bad] : cases) {
        SCOPED_TRACE(what);
        std::vector<ZipEntry> entries = viewerRelease("first");
        entries.push_back(bad);
        ++n;
        const QString archive = releaseDir.filePath(QStringLiteral("esc%1.zip").arg(n));
        writeZip(archive, entries);
        placeByHand(QStringLiteral("4.%1").arg(n), archive);
        shown->shown.clear();
        login();
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].text, kThreeLines);
        EXPECT_EQ(status(), QStringLiteral("압축화일에 문제가 발생"));
        EXPECT_TRUE(installed().isEmpty()) << installed().join(QLatin1Char(' '));
        EXPECT_FALSE(
            QFileInfo::exists(QDir(exeDir.path()).filePath(QStringLiteral("../escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/dorvan-escaped.txt")));
    }
}

TEST_F(UpdateWindow, ServerDownIsReportedAndTheWindowStays) {
    publish(QStringLiteral("5.0"), QStringLiteral("Merovan_5.zip"), viewerRelease());
    ftp->stop();
    login();
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(find<QPushButton>(form.get(), "버튼_로그인")->isEnabled());
    EXPECT_TRUE(status().isEmpty()) << "no status for a server that cannot be reached";

    startFtp();
    shown->shown.clear();
    login();
    EXPECT_TRUE(shown->shown.empty());
    EXPECT_EQ(viewerRun().size(), 4);
}

TEST_F(UpdateWindow, MissingAccountSettingIsNamed) {
    publish(QStringLiteral("5.1"), QStringLiteral("Merovan_51.zip"), viewerRelease());
    freshSettings(false);
    login();
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.contains(QStringLiteral("[FTP] Password")))
        << shown->shown[0].text;
    EXPECT_EQ(retrievals(QStringLiteral("Merovan_51.zip")), 0);
}

TEST_F(UpdateWindow, ABrokenTransferIsReportedAndTheNextLoginContinuesIt) {
    // Noise: it does not compress, so the archive is as big as its content.
    QByteArray big(3'000'000, Qt::Uninitialized);
    QRandomGenerator noise(7);
    noise.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    publish(QStringLiteral("6.0"), QStringLiteral("Merovan_6.zip"), viewerRelease(big));
    ftp->stop();
    startFtp(200'000); // slow enough to be cut mid-way
    open(memberd->port());
    // The download blocks the window; the cut comes while it reports its progress.
    auto* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    bool cut = false;
    QObject guard;
    QObject::connect(bar, &QProgressBar::valueChanged, &guard, [&] {
        if (!cut && bar->statusText().endsWith(QStringLiteral("다운로드중")) &&
            bar->position64() > 200'000) {
            cut = true;
            ftp->kill();
        }
    });
    login();
    ASSERT_TRUE(cut);
    EXPECT_EQ(status(), QStringLiteral("Merovan_6.zip 다운 로드중 에러 발생"));
    EXPECT_TRUE(form->isVisible());
    // What arrived stays in the private folder, and nothing else changed.
    EXPECT_EQ(installed(), (QStringList{QStringLiteral(".dorvan-update/archive.resume"),
                                        QStringLiteral(".dorvan-update/archive.zip")}));
    const qint64 part = QFileInfo(inExe(QStringLiteral(".dorvan-update/archive.zip"))).size();
    EXPECT_GT(part, 0);

    // The next login continues the transfer: the bar starts where the first one ended.
    startFtp();
    shown->shown.clear();
    qint64 lowest = -1;
    QObject::connect(bar, &QProgressBar::valueChanged, &guard, [&] {
        if (bar->statusText().endsWith(QStringLiteral("다운로드중")) &&
            (lowest < 0 || bar->position64() < lowest)) {
            lowest = bar->position64();
        }
    });
    login();
    EXPECT_TRUE(shown->shown.empty());
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(QFileInfo(inExe(QStringLiteral("data/readme.txt"))).size(), big.size());
    EXPECT_GE(lowest, part);
    EXPECT_EQ(retrievals(QStringLiteral("Merovan_6.zip")), 1);
    EXPECT_TRUE(ftp->log().contains(QStringLiteral("REST %1").arg(part)))
        << ftp->log().toStdString();
}

TEST_F(UpdateWindow, FilesOfTheArchivesNameAreNeverUsedAndALeftoverThatStaysStopsTheUpdate) {
    const QString name = QStringLiteral("Merovan_7.zip");
    publish(QStringLiteral("7.0"), name, viewerRelease("genuine"));
    // A stale archive of that name beside the launcher, which nobody signed: the download goes
    // into the private folder and the stale one is neither read nor deleted.
    writeZip(inExe(name), viewerRelease("stale"));
    const QByteArray stale = readFileBytes(inExe(name));
    login();
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(retrievals(name), 1);
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), "genuine");
    EXPECT_EQ(readFileBytes(inExe(name)), stale);

    // A leftover in the private folder that cannot be removed: the update never works over a
    // file it did not make now.
    form.reset();
    ldm.reset();
    QFile::remove(inExe(QStringLiteral("Merovan.EXE")));
    const QString leftover = inExe(QStringLiteral(".dorvan-update/archive.zip"));
    writeZip(leftover, viewerRelease("stale"));
    if (chattr(QStringLiteral("+i"), leftover) != 0) {
        GTEST_SKIP() << "this file system cannot make a file undeletable (chattr +i)";
    }
    login();
    chattr(QStringLiteral("-i"), leftover);
    EXPECT_EQ(status(), name + QStringLiteral(" 다운 로드중 에러 발생"));
    EXPECT_EQ(retrievals(name), 1);
    EXPECT_FALSE(QFileInfo::exists(inExe(QStringLiteral("Merovan.EXE"))));
}

TEST_F(UpdateWindow, AViewerThatCannotStartIsReportedAndTheVersionStillRecorded) {
    // A release whose viewer is no program at all.
    publish(QStringLiteral("8.0"), QStringLiteral("Merovan_8.zip"),
            {zipFile("Merovan.EXE",
                     QByteArray("\x7f"
                                "ELF broken",
                                10),
                     0644)});
    login();
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.contains(QStringLiteral("Merovan.EXE")))
        << shown->shown[0].text;
    EXPECT_TRUE(form->isVisible());
    form->close();
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("8.0"));
}

// The archive is kept under a fixed name of the launcher's, so its name on the server may be
// any text a release is called: Hangul with a space goes through the real FTP server.
TEST_F(UpdateWindow, AnArchiveNamedInHangulWithASpaceIsFetchedAndInstalled) {
    const QString name = QStringLiteral("뷰어 새판.zip");
    publish(QStringLiteral("2.0"), name, viewerRelease("hangul"));
    login();
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(retrievals(name), 1);
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("hangul"));
    EXPECT_EQ(viewerRun().size(), 4);
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("2.0"));
    EXPECT_FALSE(QFileInfo::exists(inExe(name)));
}

// The transfer and the unpacking hold the main thread: the bar is painted from the progress
// reports themselves, not when the window next takes its events (every 50 ms at most), so a
// person watching sees it move through both.
TEST_F(UpdateWindow, TheBarIsPaintedAsTheTransferAndTheUnpackGoOn) {
    std::vector<ZipEntry> entries = viewerRelease("paint");
    QByteArray noise(6 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    entries.push_back(zipFile("data/noise.bin", noise));
    publish(QStringLiteral("2.0"), QStringLiteral("Merovan_2.zip"), entries);

    struct PaintLog : QObject {
        std::map<QString, std::set<int>> valuesBy;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                const auto* bar = static_cast<StatusProgressBar*>(o);
                valuesBy[bar->text()].insert(bar->value());
            }
            return false;
        }
    } painted;
    open(memberd->port());
    StatusProgressBar* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    bar->installEventFilter(&painted);
    login();
    bar->removeEventFilter(&painted);
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_GE(painted.valuesBy[QStringLiteral("Merovan_2.zip 다운로드중")].size(), 10u)
        << "the bar stood still during the transfer";
    EXPECT_GE(painted.valuesBy[QStringLiteral("다운 로드 완료 - 압축을 푸는중...")].size(), 10u)
        << "the bar stood still during the unpack";
}

// Once every new file is in place the install is done: a settings file that cannot take the
// new version is reported as the close reports it, the viewer still starts, and `Ver` stays
// old so that the next login fetches the release again.
TEST_F(UpdateWindow, ASettingsFileThatCannotBeWrittenKeepsTheInstallAndStartsTheViewer) {
    writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.0"));
    installStubViewer();
    publish(QStringLiteral("2.0"), QStringLiteral("Merovan_2.zip"), viewerRelease("two"));
    if (chattr(QStringLiteral("+i"), settingsPath()) != 0) {
        GTEST_SKIP() << "this file system cannot make a file unwritable (chattr +i)";
    }
    struct Undo {
        QString path;
        ~Undo() { chattr(QStringLiteral("-i"), path); }
    } undo{settingsPath()};
    login();
    ASSERT_FALSE(shown->shown.empty());
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.startsWith(QStringLiteral("Unable to write to ")) &&
                shown->shown[0].text.contains(settingsPath()))
        << shown->shown[0].text;
    EXPECT_EQ(viewerRun().size(), 4);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("two"));
    EXPECT_FALSE(QFileInfo::exists(inExe(QStringLiteral(".dorvan-update/journal"))));
    EXPECT_EQ(로컬버젼, QStringLiteral("1.0"));
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("1.0"));
}

// The update settles an install that a stopped launcher left before it fetches anything, and
// the version held in memory follows what that settling recorded: the close writes back the
// version of the viewer that is there, whether the install was finished or rolled back, even
// when the update itself fails afterwards.
TEST_F(UpdateWindow, AnInstallLeftHalfDoneIsSettledByTheUpdateAndTheCloseKeepsItsVersion) {
    struct Case {
        const char* what;
        bool viewerMoved; // the stop came after the new viewer went in
        QString recorded;
        QByteArray viewer;
    };
    const QString name = QStringLiteral("Merovan_3.zip");
    publish(QStringLiteral("3.0"), name, viewerRelease());
    // The release the server names cannot be fetched: only the settling changes anything.
    ASSERT_TRUE(QFile::remove(QDir(ftpDir.path()).filePath(name)));
    const QString update = inExe(QStringLiteral(".dorvan-update/"));
    for (const Case& c : {Case{"finished", true, QStringLiteral("2.0"), "new viewer"},
                          Case{"rolled back", false, QStringLiteral("1.0"), "old viewer"}}) {
        SCOPED_TRACE(c.what);
        form.reset();
        ldm.reset();
        writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.0"));
        QDir(update).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(update, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner));
        if (c.viewerMoved) {
            writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "new viewer");
            writeFileBytes(update + QStringLiteral("backup/Merovan.EXE"), "old viewer");
        } else {
            writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "old viewer");
            writeFileBytes(update + QStringLiteral("staging/Merovan.EXE"), "new viewer");
        }
        writeFileBytes(update + QStringLiteral("journal"),
                       "dorvan-install 1\nversion 2.0\nreplace Merovan.EXE\nend\n");

        login();
        EXPECT_EQ(status(), name + QStringLiteral(" 다운 로드중 에러 발생"));
        EXPECT_EQ(로컬버젼, c.recorded);
        form->close();
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), c.recorded);
        EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), c.viewer);
        EXPECT_FALSE(QFileInfo::exists(update + QStringLiteral("journal")));
    }
}

// A new `Ver` that reached the settings file but whose folder could not be synced is written:
// the install stands, the user is told, and the version in memory is the new one, so the close
// does not put the old one back (nor make the next login fetch the release again).
TEST_F(UpdateWindow, AVersionWrittenWithoutItsFolderSyncedIsKeptAndReported) {
    writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.0"));
    installStubViewer();
    publish(QStringLiteral("2.0"), QStringLiteral("Merovan_2.zip"), viewerRelease("two"));
    {
        ScopedFolderSyncFault fault(settingsPath(), EIO);
        login();
    }
    ASSERT_FALSE(shown->shown.empty());
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.startsWith(QStringLiteral("Wrote ")) &&
                shown->shown[0].text.contains(QStringLiteral("ZUL_Dorvan.ini")))
        << shown->shown[0].text;
    EXPECT_EQ(viewerRun().size(), 4);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("two"));
    EXPECT_EQ(로컬버젼, QStringLiteral("2.0"));
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("2.0"));
}

} // namespace
