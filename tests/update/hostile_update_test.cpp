// The update against someone who controls the version reply or the update server's files (both
// travel in the clear): hostile archive names, a signature that trickles or overflows, an archive
// longer than announced, an old release offered again. Nothing outside the private update folder
// may be created, changed or deleted, and no viewer may start.

#include "link/압축파일명.h"
#include "platform/minisign.h"
#include "tests/update/update_window_fixture.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

namespace {

class HostileUpdate : public UpdateWindow {
protected:
    void SetUp() override {
        UpdateWindow::SetUp();
        // An installed, older viewer and a launcher binary beside it: what a hostile name would
        // overwrite or delete.
        installStubViewer();
        writeFileBytes(inExe(QStringLiteral("dorvan")), "the launcher itself");
        writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.0"));
    }

    // Every file and folder beside the launcher but its logs, with its bytes and its mode.
    FolderSnapshot tree() const {
        return folderSnapshot(exeDir.path(), launcherLogOrPrivateFolder, true);
    }

    // A release as only the store can hold it: dorvan-admin refuses these names.
    void setReleaseInStore(const QString& version, const QString& name) {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile"));
            db.setDatabaseName(store.path());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("UPDATE releases SET version = ?, file_name = ? WHERE id = 1"));
            q.addBindValue(version);
            q.addBindValue(name);
            ASSERT_TRUE(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hostile"));
        waitForRelease(version, name);
    }

    QString updateLog() const {
        return readFileText(
            QDir(exeDir.path())
                .filePath(QStringLiteral("Log/") +
                          QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                          QStringLiteral("_Update.log")));
    }

    // A file signed with the attacker's own key for a release of the attacker's naming (as
    // dorvan-admin would refuse to sign it).
    void signWithAnotherKey(const QString& path, const QString& version, const QString& name) {
        const minisign::Signature signature = minisign::signFile(
            attackerKey_, path, QStringLiteral("version=%1 file=%2").arg(version, name).toUtf8(),
            "attacker");
        writeFileBytes(path + QStringLiteral(".minisig"), minisign::signatureFile(signature));
    }

    minisign::SecretKey attackerKey_ = minisign::SecretKey::generate();
};

TEST_F(HostileUpdate, AnArchiveNameThatIsNoPlainFileNameTouchesNothing) {
    // A genuine release first, so that the store holds a release row to replace.
    publish(QStringLiteral("1.0"), QStringLiteral("Merovan_1.zip"), viewerRelease());

    // Where the FTP server can hold a file of the name, it holds a viewer release signed for it
    // (with another key): if the name were used, something would happen.
    QByteArray zip;
    {
        const QString scratch = releaseDir.filePath(QStringLiteral("scratch.zip"));
        writeZip(scratch, viewerRelease("attacker"));
        zip = readFileBytes(scratch);
    }
    struct Case {
        const char* what;
        QString name;
    };
    const Case cases[] = {
        {"the settings file", QStringLiteral("ZUL_Dorvan.ini")},
        {"a parent folder", QStringLiteral("../x")},
        {"an absolute path", QStringLiteral("/etc/x")},
        {"a sub-folder", QStringLiteral("a/b.zip")},
        {"a hidden file", QStringLiteral(".hidden.zip")},
        {"the launcher", QStringLiteral("dorvan")},
        {"the viewer", QStringLiteral("Merovan.EXE")},
        {"the log folder in another case", QStringLiteral("log")},
        {"300 bytes", QString(296, u'a') + QStringLiteral(".zip")},
        {"a control character", QStringLiteral("a\x01.zip")},
    };
    int version = 2;
    for (const Case& c : cases) {
        const QString v = QStringLiteral("%1.0").arg(version++);
        // (Names no file system here can hold, or that leave the folder, are only in the reply.)
        if (!c.name.startsWith(u'/') && !c.name.contains(QLatin1String("..")) &&
            c.name.size() < 200) {
            const QString onServer = ftpDir.filePath(c.name);
            // The settings-file case is the two-in-one file: settings naming the attacker's key
            // in front, a ZIP archive behind (ZIP readers find the archive from the end).
            writeFileBytes(onServer, c.name == QLatin1String("ZUL_Dorvan.ini")
                                         ? "[Update]\r\nPublicKey=" +
                                               minisign::publicKeyLine(attackerKey_.publicKey()) +
                                               "\r\n" + zip
                                         : zip);
            signWithAnotherKey(onServer, v, c.name);
        }
        setReleaseInStore(v, c.name);
        const FolderSnapshot before = tree();
        login();
        EXPECT_TRUE(status().endsWith(QStringLiteral(" 잘못된 파일명")))
            << c.what << ": " << status().toStdString();
        EXPECT_TRUE(form->isVisible()) << c.what;
        EXPECT_TRUE(tree() == before) << c.what;
        EXPECT_TRUE(viewerRun(100).isEmpty()) << c.what;
        EXPECT_FALSE(ftp->log().contains(QStringLiteral("RETR"))) << c.what;
        EXPECT_TRUE(updateLog().contains(QStringLiteral("(version %1) failed at name").arg(v)))
            << c.what << ": " << updateLog().toStdString();
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("1.0"));
    }
}

// Older is decided by the dotted numbers: the text order alone would install 1.0.9 over 1.0.10
// and refuse 1.10 after 1.9. The viewer's presence decides nothing about it, but the installed
// viewer, when there is one, still starts: the user keeps the newer release to work with.
TEST_F(HostileUpdate, AnOlderReleaseIsRefusedByItsNumbersWhateverTheTextSays) {
    struct Case {
        const char* what;
        QString recorded;
        QString offered;
        bool viewerPresent;
        bool download;
    };
    const auto run = [&](const Case& c, const QString& name) {
        SCOPED_TRACE(c.what);
        form.reset();
        ldm.reset();
        QFile::remove(inExe(QStringLiteral("viewer-args.txt")));
        QFile::remove(inExe(QStringLiteral("Merovan.EXE")));
        if (c.viewerPresent) {
            installStubViewer();
        }
        writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), c.recorded);
        const int before = retrievals(name);
        const FolderSnapshot files = tree();
        login();
        EXPECT_EQ(retrievals(name) - before, c.download ? 1 : 0);
        if (c.download) {
            EXPECT_EQ(status(), QStringLiteral("작업 완료"));
            EXPECT_EQ(viewerRun().size(), 4);
            EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), c.offered);
            return;
        }
        EXPECT_TRUE(updateLog().contains(
            QStringLiteral("update to version \"%1\" refused: the recorded version is %2; %3")
                .arg(c.offered, c.recorded,
                     c.viewerPresent ? QStringLiteral("the installed viewer starts")
                                     : QStringLiteral("no viewer is installed"))))
            << updateLog().toStdString();
        if (c.viewerPresent) {
            // The installed viewer, as it was, for this user; the window closes as after any
            // start.
            EXPECT_EQ(viewerRun().mid(1, 2),
                      (QStringList{QStringLiteral("kim"), QStringLiteral("secret-kim")}));
            QFile::remove(inExe(QStringLiteral("viewer-args.txt")));
            EXPECT_TRUE(tree() == files);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
        } else {
            EXPECT_EQ(status(), c.offered + QStringLiteral(" 이전 버젼은 설치하지 않습니다"));
            EXPECT_TRUE(tree() == files);
            EXPECT_TRUE(viewerRun(100).isEmpty());
            form->close();
        }
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), c.recorded);
    };

    publish(QStringLiteral("1.0.9"), QStringLiteral("Merovan_109.zip"), viewerRelease());
    for (const Case& c : {
             Case{"1.0.9 over 1.0.10, viewer present", QStringLiteral("1.0.10"),
                  QStringLiteral("1.0.9"), true, false},
             Case{"1.0.9 over 1.0.10, viewer missing", QStringLiteral("1.0.10"),
                  QStringLiteral("1.0.9"), false, false},
         }) {
        run(c, QStringLiteral("Merovan_109.zip"));
    }
    publish(QStringLiteral("1.10"), QStringLiteral("Merovan_110.zip"), viewerRelease());
    for (const Case& c : {
             Case{"1.10 after 1.9, viewer missing", QStringLiteral("1.9"), QStringLiteral("1.10"),
                  false, true},
             Case{"the same version, viewer missing", QStringLiteral("1.10"),
                  QStringLiteral("1.10"), false, true},
             Case{"1.10 under 5.0, viewer missing", QStringLiteral("5.0"), QStringLiteral("1.10"),
                  false, false},
         }) {
        run(c, QStringLiteral("Merovan_110.zip"));
    }
}

// A version that no signature's comment can bind to one release is refused at the decision,
// before anything is fetched: the server's whole archive is never downloaded for nothing.
TEST_F(HostileUpdate, AVersionTheLauncherCannotBindIsRefusedBeforeTheDownload) {
    publish(QStringLiteral("1.0"), QStringLiteral("Merovan_1.zip"), viewerRelease());
    const QString delta = QStringLiteral("Merovan_2.zip.from-1.0.delta");
    const struct {
        const char* what;
        QString version;
        QString name;
        const char* why;
    } cases[] = {
        {"a version that swallows a delta's from=", QStringLiteral("2.0 from=1.0"), delta,
         "white space"},
        {"a control character", QStringLiteral("2.0\u0007"), QStringLiteral("Merovan_2.zip"),
         "control character"},
        {"129 characters", QString(129, u'2'), QStringLiteral("Merovan_2.zip"), "longer than 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        ldm.reset();
        QFile::remove(inExe(QStringLiteral("Merovan.EXE")));
        setReleaseInStore(c.version, c.name);
        const FolderSnapshot before = tree();
        const qsizetype ftpLog = ftp->log().size();
        login();
        EXPECT_EQ(status(), 보일이름(c.version) + QStringLiteral(" 잘못된 버젼"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(tree() == before);
        EXPECT_TRUE(viewerRun(100).isEmpty());
        EXPECT_FALSE(ftp->log().mid(ftpLog).contains(QStringLiteral("RETR")))
            << ftp->log().mid(ftpLog).toStdString();
        EXPECT_TRUE(updateLog().contains(QLatin1String(c.why))) << updateLog().toStdString();
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("1.0"));
    }
}

// With no release set, the server names no version: the log says so rather than quoting an
// empty one.
TEST_F(HostileUpdate, NoReleaseAnnouncedIsSaidInTheLog) {
    QFile::remove(inExe(QStringLiteral("Merovan.EXE")));
    const FolderSnapshot before = tree();
    login();
    EXPECT_EQ(status(), QStringLiteral("버젼 정보를 받지 못했습니다"));
    EXPECT_TRUE(tree() == before);
    EXPECT_TRUE(updateLog().contains(QStringLiteral("the server announced no version")))
        << updateLog().toStdString();
}

// What the server sends is held to limits as it arrives, not after: a trickled signature ends
// at the update's deadline or when the user cancels; an oversized one, or an archive longer
// than the server announced, stops the transfer.
TEST_F(HostileUpdate, TransfersAreHeldToTheirLimitsAndTheUserCanCancel) {
    const QString name = QStringLiteral("Merovan_9.zip");
    publish(QStringLiteral("9.0"), name, viewerRelease("new"));
    FolderSnapshot before;
    const auto nothingChanged = [&](const char* what) {
        const FolderSnapshot after = tree();
        for (const auto& [rel, content] : after) {
            EXPECT_TRUE(before.count(rel) && before.at(rel) == content)
                << what << ": " << rel.toStdString();
        }
        EXPECT_EQ(after.size(), before.size()) << what;
        EXPECT_TRUE(viewerRun(100).isEmpty()) << what;
        EXPECT_TRUE(QDir(inExe(QStringLiteral(".dorvan-update")))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty())
            << what;
    };

    // The deadline, from the settings.
    writeSettings(QStringLiteral("Update"), QStringLiteral("TimeLimit"), QStringLiteral("2"));
    ftp->stop();
    startFtp(0, {QStringLiteral(".minisig")});
    before = tree();
    login();
    EXPECT_EQ(status(), name + QStringLiteral(" 서명 확인 실패"));
    EXPECT_TRUE(updateLog().contains(QStringLiteral("failed at signature: the update took longer "
                                                    "than 2 s")))
        << updateLog().toStdString();
    nothingChanged("deadline");

    // 취 소 while the signature trickles: the window closes within a second.
    writeSettings(QStringLiteral("Update"), QStringLiteral("TimeLimit"), QStringLiteral("600"));
    const QString signatureRequest = QStringLiteral("RETR ") + name + QStringLiteral(".minisig");
    const qsizetype earlier = ftp->log().count(signatureRequest);
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (ftp->log().count(signatureRequest) > earlier) {
            canceller.stop();
            QTest::mouseClick(find<QPushButton>(form.get(), "버튼_취소"), Qt::LeftButton);
        }
    });
    canceller.start(50);
    before = tree();
    QElapsedTimer clock;
    clock.start();
    login();
    EXPECT_LT(clock.elapsed(), 20'000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(updateLog().contains(QStringLiteral("failed at cancelled")));
    nothingChanged("cancelled");
    ftp->stop();

    // An oversized signature, and an archive longer than the server said it would be.
    form.reset();
    ldm.reset();
    writeFileBytes(ftpDir.filePath(name + QStringLiteral(".minisig")), QByteArray(20'000, 'x'));
    startFtp(0, {}, {QStringLiteral("Merovan_10.zip=100")});
    before = tree();
    login();
    EXPECT_EQ(status(), name + QStringLiteral(" 서명 확인 실패"));
    EXPECT_TRUE(updateLog().contains(QStringLiteral("longer than 16384 bytes")))
        << updateLog().toStdString();
    nothingChanged("oversized signature");

    publish(QStringLiteral("9.1"), QStringLiteral("Merovan_10.zip"), viewerRelease("newer"));
    before = tree();
    login();
    // libcurl itself stops reading at the size the server announced, and the server may or may
    // not call the cut transfer complete: a transfer error, or the first bytes alone, which
    // the signature does not cover. Either way nothing goes in.
    EXPECT_TRUE(status() == QStringLiteral("Merovan_10.zip 다운 로드중 에러 발생") ||
                status() == QStringLiteral("Merovan_10.zip 서명 확인 실패"))
        << status().toStdString();
    nothingChanged("archive longer than announced");
}

} // namespace
