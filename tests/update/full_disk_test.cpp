// The update and the settings file on a disk that fills up: a small tmpfs mounted over the
// executable directory. A failure must say so, keep the old settings file whole and never leave
// something half-installed that counts as the new version.

#include "platform/zip_extractor.h"
#include "tests/support/small_disk.h"
#include "tests/update/update_window_fixture.h"

#include <QRandomGenerator>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

class FullDisk : public UpdateWindow {
protected:
    void SetUp() override {
        // Before anything is written there: the settings file lives on the small disk too.
        disk.emplace(exeDir.path(), 2 * kMiB);
        if (!disk->mounted()) {
            GTEST_SKIP() << disk->reason().toStdString();
        }
        UpdateWindow::SetUp();
        writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), kOldVersion);
        oldSettings = readFileBytes(settingsPath());
    }
    void TearDown() override {
        UpdateWindow::TearDown();
        disk.reset();
    }

    // Takes every free byte with a file of its own; installed() lists it.
    void fill() { ASSERT_TRUE(disk->fill(QStringLiteral("filler"))); }

    // Noise does not compress: the archive is as big as what it holds.
    static QByteArray noise(qsizetype bytes) {
        QByteArray data(bytes, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
        return data;
    }

    // What a user sees when the disk ran full during the update: the archive reported as a
    // problem, the window still open, no viewer started.
    void expectAnArchiveProblem() {
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].text, kThreeLines);
        EXPECT_EQ(status(), QStringLiteral("압축화일에 문제가 발생"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(viewerRun(300).isEmpty());
    }

    // The window closes as a user leaves it; the settings write comes with the close.
    void closeWindow() {
        form->close();
        EXPECT_FALSE(form->isVisible());
    }

    const QString kOldVersion = QStringLiteral("1.00");
    std::optional<SmallDisk> disk;
    QByteArray oldSettings;
};

TEST_F(FullDisk, AnArchiveThatCannotFitIsNotBegunAndOneWithoutASizeFailsLeavingNoPart) {
    const QString name = QStringLiteral("Merovan_2.zip");
    publish(QStringLiteral("2.00"), name, viewerRelease(noise(3 * kMiB)));
    const auto expectNothingChanged = [&] {
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(installed().isEmpty()) << installed().join(QLatin1Char(' '));
        EXPECT_TRUE(viewerRun(300).isEmpty());
        EXPECT_EQ(로컬버젼, kOldVersion);
        EXPECT_EQ(readFileBytes(settingsPath()), oldSettings);
    };
    // The announced size does not fit: said at once, and no byte is asked for.
    login();
    EXPECT_EQ(status(), name + QStringLiteral(" 다운로드할 공간이 부족합니다"));
    EXPECT_EQ(retrievals(name), 0);
    expectNothingChanged();

    // A server that announces no size: the transfer runs into the full disk and keeps nothing.
    ftp->stop();
    startFtp(0, {}, {name + QStringLiteral("=-1")});
    login();
    EXPECT_EQ(status(), name + QStringLiteral(" 다운 로드중 에러 발생"));
    EXPECT_EQ(retrievals(name), 1);
    expectNothingChanged();

    // Once there is room, the next login's update completes.
    ASSERT_TRUE(disk->grow(16 * kMiB));
    shown->shown.clear();
    login();
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(QFileInfo(inExe(QStringLiteral("data/readme.txt"))).size(), 3 * kMiB);
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("2.00"));
}

// The delta gets the archive's check: one that cannot fit is not begun either, and the archive,
// larger still, is then refused by its own check. Nothing is fetched to find that out.
TEST_F(FullDisk, ADeltaThatCannotFitIsNotBegunEither) {
    const auto viewer = zipFile("Merovan.EXE", kStubViewerScript, 0755);
    const auto kept = zipFile("data/big.dat", noise(kMiB));
    publish(kOldVersion, QStringLiteral("Merovan_1.zip"), {viewer, kept});
    const QString name = QStringLiteral("Merovan_2.zip");
    publish(QStringLiteral("2.00"), name,
            {viewer, kept, zipFile("data/readme.txt", noise(3 * kMiB))});
    const QString delta = name + QStringLiteral(".from-") + kOldVersion + QStringLiteral(".delta");
    ASSERT_TRUE(QFile::exists(ftpDir.filePath(delta)));
    login();
    EXPECT_EQ(status(), name + QStringLiteral(" 다운로드할 공간이 부족합니다"));
    EXPECT_EQ(retrievals(delta), 0);
    EXPECT_EQ(retrievals(name), 0);
    const QString log = readFileText(
        inExe(QStringLiteral("Log/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
              QStringLiteral("_Update.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("the delta %1 failed at space").arg(delta)))
        << log.toStdString();
    EXPECT_TRUE(installed().isEmpty()) << installed().join(QLatin1Char(' '));
    EXPECT_EQ(로컬버젼, kOldVersion);
}

TEST_F(FullDisk, DuringTheUnpackTheArchiveIsAProblemAndTheOldVersionStays) {
    // Zeros pack into a few kilobytes: the download fits, the unpacked file does not.
    publish(QStringLiteral("3.00"), QStringLiteral("Merovan_3.zip"),
            viewerRelease(QByteArray(6 * kMiB, '\0')));
    login();
    expectAnArchiveProblem();
    EXPECT_EQ(로컬버젼, kOldVersion) << "what did not unpack is not the new version";
    EXPECT_FALSE(QFileInfo::exists(inExe(QStringLiteral("Merovan_3.zip"))));

    // Once there is room, the next login installs the release whole.
    ASSERT_TRUE(disk->grow(16 * kMiB));
    shown->shown.clear();
    login();
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray(6 * kMiB, '\0'));
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("3.00"));
}

TEST_F(FullDisk, DuringTheSwapTheOldViewerStaysAndTheArchiveIsAProblem) {
    writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "old viewer");
    publish(QStringLiteral("4.00"), QStringLiteral("Merovan_4.zip"),
            viewerRelease(noise(64 * 1024)));
    open(memberd->port());
    // The disk fills up the moment the unpack is done, before the new files go in: another
    // program's doing, after the room was checked.
    ZipExtractor& zip = *form->AbUnZipper1;
    const auto shows = zip.onProgress;
    zip.onProgress = [&, shows](int percent) {
        shows(percent);
        if (percent == 100) {
            fill();
        }
    };
    login();
    expectAnArchiveProblem();
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), "old viewer");
    EXPECT_EQ(installed(), (QStringList{QStringLiteral("Merovan.EXE"), QStringLiteral("filler")}));
    EXPECT_EQ(로컬버젼, kOldVersion);
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), kOldVersion);

    // Once there is room again, the next login installs the release whole.
    ASSERT_TRUE(QFile::remove(inExe(QStringLiteral("filler"))));
    zip.onProgress = shows;
    shown->shown.clear();
    login();
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_EQ(status(), QStringLiteral("작업 완료"));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), kStubViewerScript);
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("4.00"));
}

TEST_F(FullDisk, TheSettingsWriteFailsWholeAndTheWindowStillCloses) {
    // A version worth recording, and no room to record it in.
    open(memberd->port());
    로컬버젼 = QStringLiteral("9.99");
    fill();
    closeWindow();
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.contains(settingsPath())) << shown->shown[0].text;
    EXPECT_EQ(readFileBytes(settingsPath()), oldSettings) << "never half a file";
    EXPECT_EQ(installed(), QStringList{QStringLiteral("filler")}) << "no temporary file left";
}

} // namespace
