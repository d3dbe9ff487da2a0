// The update unit on its own, with no window: against a real FTP server it reports its stages in
// order and installs the release; every failure names its stage, is logged, and leaves the
// launcher's folder as it was.

#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/minisign.h"
#include "platform/zip_extractor.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/small_disk.h"
#include "tests/support/zip_writer.h"
#include "tests/update/update_unit_fixture.h"
#include "update/업데이트작업.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

TEST_F(UpdateUnit, ReportsItsStagesInOrderAndInstallsTheRelease) {
    const QString name = QStringLiteral("Merovan_2.zip");
    release(name, {zipFile("Merovan.EXE", "new viewer"), zipFile("data/readme.txt", "hello")});
    const qint64 size = QFileInfo(ftpDir_.filePath(name)).size();
    // run returns nothing on success; otherwise the reason printed here is the one caught from the
    // failure.
    EXPECT_EQ(run(name), std::nullopt) << reason_.toStdString();
    EXPECT_EQ(stages_, (QStringList{QStringLiteral("transfer"), QStringLiteral("size %1").arg(size),
                                    QStringLiteral("unpack")}));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), "new viewer");
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), "hello");
    // The settings file is left byte for byte, so the version it records stays 1.0 after this run.
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("ZUL_Dorvan.ini"))), "[General]\r\nVer=1.0\r\n");
    // The private folder remains after a good run, but nothing is left inside it.
    EXPECT_TRUE(QDir(inExe(QStringLiteral(".dorvan-update")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(inExe(QStringLiteral(".dorvan-update"))).constData(), &st),
              0);
    // Only the permission bits are compared: read, write and search for the owner, none for group
    // or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the private folder is the owner's alone";
}

TEST_F(UpdateUnit, EveryFailureNamesItsStageIsLoggedAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<QString()> prepare; // returns the archive name to update to
        업데이트단계 stage;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"a name that is a path", [] { return QStringLiteral("../Merovan_2.zip"); },
         업데이트단계::이름확인, "U+002f"},
        {"no server",
         [&] {
             // Port 1 is expected to have no listener, so the connection stage fails; an empty
             // reasonPart matches any reason.
             settings_.포트 = 1;
             return QStringLiteral("Merovan_2.zip");
         },
         업데이트단계::연결, ""},
        {"no archive on the server", [] { return QStringLiteral("Merovan_9.zip"); },
         업데이트단계::받기, ""},
        {"no signature",
         [&] {
             release(QStringLiteral("Merovan_3.zip"), {zipFile("Merovan.EXE", "x")});
             // The signature is removed after release, so only the archive is on the server.
             QFile::remove(ftpDir_.filePath(QStringLiteral("Merovan_3.zip.minisig")));
             return QStringLiteral("Merovan_3.zip");
         },
         업데이트단계::서명확인, "no signature"},
        {"signed for another version",
         [&] {
             release(QStringLiteral("Merovan_4.zip"), {zipFile("Merovan.EXE", "x")},
                     "version=1.0 file=Merovan_4.zip");
             return QStringLiteral("Merovan_4.zip");
         },
         업데이트단계::서명확인, "signed for \"version=1.0 file=Merovan_4.zip\""},
        {"tampered after signing",
         [&] {
             release(QStringLiteral("Merovan_5.zip"), {zipFile("Merovan.EXE", "x")});
             QFile f(ftpDir_.filePath(QStringLiteral("Merovan_5.zip")));
             // The appended byte reaches the file when f is destroyed at the end of the lambda,
             // before run downloads it.
             f.open(QIODevice::Append);
             f.write("!");
             return QStringLiteral("Merovan_5.zip");
         },
         업데이트단계::서명확인, "not the file that was signed"},
        {"signed, but no ZIP archive",
         [&] {
             writeFileBytes(ftpDir_.filePath(QStringLiteral("Merovan_6.zip")), "not a zip");
             // The correct trusted comment gets past the signature stage, so the refusal comes
             // from unpacking.
             sign(ftpDir_.filePath(QStringLiteral("Merovan_6.zip")),
                  "version=2.0 file=Merovan_6.zip");
             return QStringLiteral("Merovan_6.zip");
         },
         업데이트단계::풀기, "no ZIP archive"},
        // A signed release still never replaces the launcher's own files.
        {"signed, replacing the settings file",
         [&] {
             // A lower-case name is refused as the launcher's ZUL_Dorvan.ini, so names are matched
             // regardless of case.
             release(QStringLiteral("Merovan_7.zip"),
                     {zipFile("Merovan.EXE", "x"), zipFile("zul_dorvan.ini", "[Update]")});
             return QStringLiteral("Merovan_7.zip");
         },
         업데이트단계::풀기, "launcher's own ZUL_Dorvan.ini"},
        {"signed, unpacking past the cap",
         [&] {
             // The entries hold 1 + 1000 = 1001 bytes, one over this cap.
             settings_.최대풀크기 = 1000;
             release(QStringLiteral("Merovan_10.zip"),
                     {zipFile("Merovan.EXE", "x"), zipFile("data/big", QByteArray(1000, 'b'))});
             return QStringLiteral("Merovan_10.zip");
         },
         업데이트단계::풀기, "unpacks to 1001 bytes, more than the 1000 allowed"},
        {"signed, writing into the logs",
         [&] {
             release(QStringLiteral("Merovan_8.zip"),
                     {zipFile("Merovan.EXE", "x"), zipFile("Log/x.log", "y")});
             return QStringLiteral("Merovan_8.zip");
         },
         업데이트단계::풀기, "launcher's own Log"},
    };
    // The snapshot leaves out the logs and the private folder, which a failing run may write to.
    const FolderSnapshot before = tree();
    for (const Case& c : cases) {
        // "no server" changes the port and "past the cap" changes the cap; both are restored at
        // the end of each case so later cases are unaffected.
        const quint16 port = settings_.포트;
        const QString name = c.prepare();
        stages_.clear();
        EXPECT_EQ(run(name), c.stage) << c.what << ": " << reason_.toStdString();
        EXPECT_TRUE(reason_.contains(QString::fromUtf8(c.reasonPart)))
            << c.what << ": " << reason_.toStdString();
        EXPECT_TRUE(tree() == before) << c.what;
        // Each failure logs "failed at <stage name>: <first line of the reason>".
        EXPECT_TRUE(log().contains(QStringLiteral("failed at %1: %2")
                                       .arg(단계이름(c.stage), reason_.section(u'\n', 0, 0))))
            << c.what << ": " << log().toStdString();
        settings_.포트 = port;
        settings_.최대풀크기 = 업데이트설정{}.최대풀크기;
    }
}

TEST_F(UpdateUnit, TooLittleRoomIsFoundBeforeAnythingIsUnpacked) {
    // The launcher's folder on a small disk of its own; zeros pack into a few kilobytes, so the
    // archive fits and what it holds does not.
    const QString small = inExe(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    // A 2 MiB disk holds the small archive but not the 3 MiB of zeros it unpacks to.
    SmallDisk disk(small, 2 * 1024 * 1024);
    // Mounting can be impossible on the machine running the tests; the test is skipped then
    // instead of failing.
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    settings_.실행경로 = small + u'/';
    writeFileBytes(small + QStringLiteral("/Merovan.EXE"), "old viewer");
    const QString name = QStringLiteral("Merovan_2.zip");
    release(name, {zipFile("Merovan.EXE", "new viewer"),
                   zipFile("data/zeros", QByteArray(3 * 1024 * 1024, '\0'))});
    EXPECT_EQ(run(name), 업데이트단계::풀기);
    EXPECT_TRUE(reason_.contains(QStringLiteral("are free"))) << reason_.toStdString();
    // The free-space check runs before anything is written, so the old viewer and the absent data
    // folder show nothing was unpacked.
    EXPECT_EQ(readFileBytes(small + QStringLiteral("/Merovan.EXE")), "old viewer");
    EXPECT_FALSE(QFileInfo::exists(small + QStringLiteral("/data")));
}

TEST_F(UpdateUnit, ACallerThatSaysStopCancelsBeforeAnythingChanges) {
    const QString name = QStringLiteral("Merovan_2.zip");
    release(name, {zipFile("Merovan.EXE", "new viewer")});
    const FolderSnapshot before = tree();
    // A continue callback that returns false ends the run in the cancelled stage, with nothing
    // changed and the stage logged as "cancelled".
    EXPECT_EQ(run(name, [] { return false; }), 업데이트단계::취소);
    EXPECT_TRUE(tree() == before);
    EXPECT_TRUE(log().contains(QStringLiteral("failed at cancelled")));
}

} // namespace
