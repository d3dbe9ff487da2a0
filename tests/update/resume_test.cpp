// A cut transfer of the update archive and the next update: it continues from what arrived
// when the release is the same one, starts over in every other case, and installs nothing the
// signature does not cover whole.

#include "tests/update/update_unit_fixture.h"
#include "update/이어받기.h"

#include <QRandomGenerator>

namespace {

class Resume : public UpdateUnit {
protected:
    const QString kName = QStringLiteral("Merovan_2.zip");

    // A release big enough that half of it is many network reads: noise, which no compression
    // shrinks.
    void bigRelease(const QByteArray& viewer = "new viewer") {
        QByteArray noise(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        release(kName, {zipFile("Merovan.EXE", viewer), zipFile("data/big.bin", noise)});
    }
    qint64 archiveSize() const { return QFileInfo(ftpDir_.filePath(kName)).size(); }
    QString kept() const { return inExe(QStringLiteral(".dorvan-update/archive.zip")); }
    QString record() const { return inExe(QStringLiteral(".dorvan-update/archive.resume")); }
    qint64 sent() const { return ftp_->sent(kName); }

    // A server that breaks the first transfer at half the archive, and that update: it fails
    // in the transfer and leaves the part that arrived with its record.
    void cutAtHalf(FtpServerProcess::Options o = {}) {
        o.cutAfter = archiveSize() / 2;
        o.countBytes = true;
        startFtp(o);
        ASSERT_EQ(run(kName), 업데이트단계::받기);
        ASSERT_GT(QFileInfo(kept()).size(), 0);
        ASSERT_LE(QFileInfo(kept()).size(), archiveSize() / 2);
        ASSERT_TRUE(QFileInfo::exists(record()));
    }

    // The update succeeds and installs the release, leaving the private folder empty.
    void expectInstalled(const QByteArray& viewer = "new viewer") {
        EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), viewer);
        EXPECT_TRUE(QDir(inExe(QStringLiteral(".dorvan-update")))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
};

TEST_F(Resume, ACutTransferLeavesItsPartAndTheNextUpdateFetchesOnlyTheRest) {
    bigRelease();
    const FolderSnapshot before = tree();
    cutAtHalf();
    FolderSnapshot after = tree();
    std::erase_if(after, [](const auto& entry) {
        return entry.first.startsWith(QLatin1String(".dorvan-update/"));
    });
    EXPECT_TRUE(after == before) << "nothing but the private folder changed";
    EXPECT_EQ(readFileBytes(kept()),
              readFileBytes(ftpDir_.filePath(kName)).left(QFileInfo(kept()).size()))
        << "the part is the archive's first bytes";
    EXPECT_TRUE(log().contains(QStringLiteral("failed at download")));

    const qint64 part = QFileInfo(kept()).size();
    const qint64 sentBefore = sent();
    std::vector<qint64> begun, progress;
    const auto events = [&](FtpClient& ftp) {
        ftp.onWorkBegin = [&](qint64 n) { begun.push_back(n); };
        ftp.onWork = [&](qint64 n) { progress.push_back(n); };
    };
    EXPECT_EQ(run(kName, {}, events), std::nullopt) << reason_.toStdString();
    EXPECT_EQ(begun, std::vector<qint64>{archiveSize()}) << "the whole file's size";
    expectInstalled();
    EXPECT_EQ(sent() - sentBefore, archiveSize() - part) << "only the rest was sent";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), part) << "the bar starts at what was kept";
    EXPECT_EQ(progress.back(), archiveSize());
    EXPECT_TRUE(log().contains(QStringLiteral("continues an earlier transfer at %1 of %2 bytes")
                                   .arg(part)
                                   .arg(archiveSize())));
}

// Whatever does not show that the part belongs to the very file on the server now: the
// transfer starts from zero, the whole archive is sent once more, and the release installs.
TEST_F(Resume, AnythingButTheSameReleaseStartsFromZero) {
    struct Case {
        const char* what;
        std::function<void()> afterCut;
        const char* viewer = nullptr; // the viewer installed, when not the first release's
    };
    const Case cases[] = {
        {"another version",
         [&] {
             version_ = QStringLiteral("2.1");
             bigRelease();
         }},
        {"another size", [&] { bigRelease("a new viewer of another length"); },
         "a new viewer of another length"},
        {"a server that refuses REST",
         [&] {
             FtpServerProcess::Options o;
             o.countBytes = true;
             o.noRest = true;
             startFtp(o);
         }},
        {"no size announced",
         [&] {
             FtpServerProcess::Options o;
             o.countBytes = true;
             o.sizes << kName + QStringLiteral("=-1");
             startFtp(o);
         }},
        {"a part longer than announced",
         [&] {
             QFile f(kept());
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(QByteArray(int(archiveSize()), 'x'));
         }},
        {"a part as long as announced", [&] { ASSERT_TRUE(QFile::resize(kept(), archiveSize())); }},
        {"a record that does not parse",
         [&] { writeFileBytes(record(), "name=Merovan_2.zip\nsize=lots\nversion=2.0\n"); }},
        {"no record", [&] { QFile::remove(record()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        version_ = QStringLiteral("2.0");
        bigRelease();
        writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "old viewer");
        cutAtHalf();
        c.afterCut();
        const qint64 sentBefore = sent();
        const QByteArray viewer = c.viewer ? c.viewer : "new viewer";
        EXPECT_EQ(run(kName), std::nullopt) << reason_.toStdString();
        expectInstalled(viewer);
        EXPECT_EQ(sent() - sentBefore, archiveSize()) << "the whole archive, once";
    }
}

// The part on the disk may have been damaged since, or the server may hold another file of the
// same name, size and version: the signature catches it, and the archive is fetched once more
// from the start before the update gives up.
TEST_F(Resume, APartThatFailsTheCheckIsFetchedAgainWholeOnce) {
    bigRelease();
    cutAtHalf();
    {
        QFile f(kept());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(1000);
        f.write("damaged");
    }
    qint64 sentBefore = sent();
    const qint64 part = QFileInfo(kept()).size();
    EXPECT_EQ(run(kName), std::nullopt) << reason_.toStdString();
    expectInstalled();
    EXPECT_EQ(sent() - sentBefore, archiveSize() - part + archiveSize());
    EXPECT_TRUE(log().contains(QStringLiteral("fetching it again from the start")))
        << log().toStdString();

    // A release that is broken on the server fails after the one whole transfer, no more.
    writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "old viewer");
    bigRelease();
    cutAtHalf();
    {
        QFile f(ftpDir_.filePath(kName));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(archiveSize() - 100);
        f.write("tampered");
    }
    sentBefore = sent();
    const qint64 secondPart = QFileInfo(kept()).size();
    EXPECT_EQ(run(kName), 업데이트단계::서명확인);
    EXPECT_EQ(sent() - sentBefore, archiveSize() - secondPart + archiveSize());
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), "old viewer");
    EXPECT_FALSE(QFileInfo::exists(kept())) << "a checked, broken archive is not kept";
}

TEST_F(Resume, ACancelledTransferKeepsItsPartForTheNextUpdate) {
    bigRelease();
    FtpServerProcess::Options slow;
    slow.throttle = 1024 * 1024;
    startFtp(slow);
    qint64 arrived = 0;
    const auto events = [&](FtpClient& ftp) { ftp.onWork = [&](qint64 n) { arrived = n; }; };
    EXPECT_EQ(run(
                  kName, [&] { return arrived < 512 * 1024; }, events),
              업데이트단계::취소);
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), "old viewer");
    const qint64 part = QFileInfo(kept()).size();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, archiveSize());
    EXPECT_TRUE(QFileInfo::exists(record()));

    FtpServerProcess::Options counted;
    counted.countBytes = true;
    startFtp(counted);
    EXPECT_EQ(run(kName), std::nullopt) << reason_.toStdString();
    expectInstalled();
    EXPECT_EQ(sent(), archiveSize() - part);
}

// The record is read back at a later start, after anything may have happened to the folder:
// only exactly what the launcher writes is a record.
// A kept part does not wait for ever: a week after its last byte, or once the server announces
// another release, it goes at the next start or update, even when the server cannot be
// reached then.
TEST_F(Resume, AKeptPartExpiresAfterAWeekOrWhenItsReleaseIsNoLongerAnnounced) {
    struct Case {
        const char* what;
        int ageDays;
        QString name;
        QString version;
        bool atStart; // the launcher's start, before any release is known
        bool removed;
    };
    const Case cases[] = {
        {"eight days old, at an update", 8, kName, QStringLiteral("2.0"), false, true},
        {"six days old, at an update", 6, kName, QStringLiteral("2.0"), false, false},
        {"eight days old, at the start", 8, kName, QStringLiteral("2.0"), true, true},
        {"six days old, at the start", 6, kName, QStringLiteral("2.0"), true, false},
        {"another version announced", 0, kName, QStringLiteral("2.1"), false, true},
        {"another archive announced", 0, QStringLiteral("Merovan_3.zip"), QStringLiteral("2.0"),
         false, true},
    };
    ftp_.reset(); // the server cannot be reached
    const QString folder = inExe(QStringLiteral(".dorvan-update/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What a cut transfer of release 2.0 leaves.
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        writeFileBytes(kept(), QByteArray(1000, 'z'));
        받던기록쓰기(folder, {kName, 2000, QStringLiteral("2.0")});
        {
            QFile part(kept());
            ASSERT_TRUE(part.open(QIODevice::ReadWrite));
            ASSERT_TRUE(part.setFileTime(QDateTime::currentDateTime().addDays(-c.ageDays),
                                         QFileDevice::FileModificationTime));
        }
        if (c.atStart) {
            받던것만료(settings_.실행경로, std::nullopt);
        } else {
            version_ = c.version;
            EXPECT_EQ(run(c.name), 업데이트단계::연결);
        }
        EXPECT_EQ(QFileInfo::exists(kept()), !c.removed);
        EXPECT_EQ(QFileInfo::exists(record()), !c.removed);
        if (c.removed) {
            EXPECT_TRUE(
                log().contains(QStringLiteral("the part of an earlier transfer was removed")))
                << log().toStdString();
        }
        QFile::remove(kept());
        QFile::remove(record());
    }
}

TEST(ResumeRecord, OnlyWhatTheLauncherWritesIsRead) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + QStringLiteral("archive.resume");
    받던기록쓰기(folder, {QStringLiteral("Merovan_2.zip"), 1234, QStringLiteral("2.0")});
    const std::optional<받던기록> good = 받던기록읽기(folder);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->압축파일명, QStringLiteral("Merovan_2.zip"));
    EXPECT_EQ(good->크기, 1234);
    EXPECT_EQ(good->버젼, QStringLiteral("2.0"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));

    const QByteArray valid = readFileBytes(path);
    const QByteArray refused[] = {
        "",
        "name=Merovan_2.zip\nsize=1234\n",
        "name=Merovan_2.zip\nsize=1234\nversion=2.0",
        "name=Merovan_2.zip\nsize=1234\nversion=2.0\nextra=1\n",
        "size=1234\nname=Merovan_2.zip\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=0\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=-5\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=+5\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=12a\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=9999999999999999999\nversion=2.0\n",
        "name=../Merovan_2.zip\nsize=1234\nversion=2.0\n",
        "name=ZUL_Dorvan.ini\nsize=1234\nversion=2.0\n",
        "name=Merovan_2.zip\nsize=1234\nversion=\n",
        "name=Merovan_2.zip\nsize=1234\nversion=2.0\x01\n",
        "name=Merovan_2.zip\nsize=1234\nversion=\xff\xfe\n",
        "name=Merovan_2.zip\r\nsize=1234\r\nversion=2.0\r\n",
        "name=Merovan_2.zip\nsize=1234\nversion=" + QByteArray(2000, '2') + "\n",
    };
    for (const QByteArray& text : refused) {
        writeFileBytes(path, text);
        EXPECT_FALSE(받던기록읽기(folder).has_value()) << text.toStdString();
    }

    // A link to a good record is no record, and neither is a folder of the name.
    writeFileBytes(folder + QStringLiteral("elsewhere"), valid);
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("elsewhere"), path));
    EXPECT_FALSE(받던기록읽기(folder).has_value());
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(받던기록읽기(folder).has_value());
    ASSERT_TRUE(QDir().rmdir(path));
    EXPECT_FALSE(받던기록읽기(folder).has_value());
    EXPECT_TRUE(받던기록지우기(folder)) << "no record is nothing to remove";
}

} // namespace
