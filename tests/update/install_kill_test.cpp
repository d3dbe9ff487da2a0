// The launcher stopped dead at every step of an update, then started again: the viewer is
// always wholly the old one or wholly the new one, `Ver` names the one that is there, and the
// next update completes. The update runs in a child process that kills itself with SIGKILL at a
// named point, as a power cut or a killed launcher would stop it.

#include "platform/minisign.h"
#include "shell/설정파일.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/release_delta.h"
#include "tests/support/zip_writer.h"
#include "update/설치일지.h"

#include <QDate>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray noise(qsizetype bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

// Every file and folder beneath dir with its mode and bytes, but for what is the launcher's
// own (its settings file, its logs, its private folder).
FolderSnapshot tree(const QString& dir) {
    return folderSnapshot(
        dir,
        [](const QString& rel) {
            return rel.startsWith(QLatin1String("Log")) ||
                   rel.startsWith(QLatin1String(".dorvan-update")) ||
                   rel == QLatin1String("ZUL_Dorvan.ini");
        },
        true);
}

class KillAtEveryStep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ftpDir_.isValid());
        FtpServerProcess::Options o;
        o.dir = ftpDir_.path();
        ftp_ = std::make_unique<FtpServerProcess>(o);
        user_ = o.user;
        password_ = o.password;
        const QString archive = ftpDir_.filePath(kArchive);
        writeZip(archive, newFiles_);
        sign(archive, QStringLiteral("version=%1 file=%2").arg(kNew, kArchive));
    }

    void sign(const QString& path, const QString& comment) const {
        writeFileBytes(
            path + QStringLiteral(".minisig"),
            minisign::signatureFile(minisign::signFile(key_, path, comment.toUtf8(), "test")));
    }

    // The delta from the old release to the new one beside the archive: two of the old files
    // go away, the shared data is patched, the rest come whole.
    void publishDelta() {
        withDelta_ = true;
        std::vector<ZipEntry> oldFiles{
            zipFile("Merovan.EXE", "old viewer", 0700), zipFile("data/shared.dat", oldShared()),
            zipFile("lib/libview.so", "old library"), zipFile("lib/old-plugin.so", "old plugin"),
            zipFile("docs/old.txt", "old docs")};
        const QString name = 델타이름(kArchive, kOld);
        writeDelta(ftpDir_.filePath(name), planDelta(oldFiles, newFiles_, kNew, kOld, kArchive));
        sign(ftpDir_.filePath(name), 델타주석(kNew, kOld, name));
    }
    QByteArray oldShared() const {
        return withDelta_ ? noise(2 * kMiB).replace(4096, 8, "changed!") : "old data";
    }

    // The launcher's folder with the old viewer installed.
    void installOld(const QString& dir) const {
        writeFileBytes(
            dir + QStringLiteral("ZUL_Dorvan.ini"),
            QStringLiteral("[General]\r\nVer=%1\r\n[FTP]\r\nHost=127.0.0.1\r\nPort=%2\r\n"
                           "User=%3\r\nPassword=%4\r\n[Update]\r\nPublicKey=%5\r\n")
                .arg(kOld)
                .arg(ftp_->port())
                .arg(user_, password_,
                     QString::fromLatin1(minisign::publicKeyLine(key_.publicKey())))
                .toUtf8());
        writeFileBytes(dir + QStringLiteral("dorvan"), "the launcher");
        writeFileBytes(dir + QStringLiteral("Merovan.EXE"), "old viewer");
        writeFileBytes(dir + QStringLiteral("data/shared.dat"), oldShared());
        writeFileBytes(dir + QStringLiteral("data/old-only.txt"), "kept by the new release");
        writeFileBytes(dir + QStringLiteral("lib/libview.so"), "old library");
        writeFileBytes(dir + QStringLiteral("lib/old-plugin.so"), "old plugin");
        writeFileBytes(dir + QStringLiteral("docs/old.txt"), "old docs");
        QFile::setPermissions(dir + QStringLiteral("Merovan.EXE"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs the update in a child; returns its exit code (-1 when it was killed).
    int update(const QString& dir, const QString& point, qint64 count) {
        ChildProcess::Options o;
        o.stderrPath = stderr_.filePath(QStringLiteral("child.err"));
        ChildProcess child(QStringLiteral(INSTALL_CHILD),
                           {dir, kArchive, kNew, point, QString::number(count)}, o);
        EXPECT_TRUE(child.waitForFinished(120000));
        return child.exitCode();
    }
    QString childError() const {
        return readFileText(stderr_.filePath(QStringLiteral("child.err")));
    }
    static QString log(const QString& dir) {
        return readFileText(dir + QStringLiteral("Log/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral("_Update.log"));
    }

    const QString kArchive = QStringLiteral("Merovan_2.zip");
    const QString kOld = QStringLiteral("1.0");
    const QString kNew = QStringLiteral("2.0");
    QTemporaryDir ftpDir_;
    QTemporaryDir stderr_;
    std::unique_ptr<FtpServerProcess> ftp_;
    QString user_, password_;
    minisign::SecretKey key_ = minisign::SecretKey::generate();
    const std::vector<ZipEntry> newFiles_{
        zipFile("Merovan.EXE", "new viewer", 0755), zipFile("data/shared.dat", noise(2 * kMiB)),
        zipFile("fonts/a.ttf", "new font"),         zipFile("lib/libview.so", "new library", 0755),
        zipFile("lib/plugins/p.so", "new plugin"),  zipFile("readme.txt", "new readme")};
    bool withDelta_ = false;

    enum Expect { Old, New };
    struct Case {
        const char* point;
        qint64 count;
        Expect expect;
        bool journal; // a journal was on disk when it stopped
    };
    // Stops an update at each case's point, starts again, and checks that the viewer is the
    // old or the new one as the case expects, and that the next update completes.
    void killAtEveryStep(const std::vector<Case>& cases);
};

void KillAtEveryStep::killAtEveryStep(const std::vector<Case>& cases) {
    // What an update that nothing stops leaves.
    QTemporaryDir reference;
    const QString ref = reference.path() + u'/';
    installOld(ref);
    const FolderSnapshot oldTree = tree(ref);
    ASSERT_EQ(update(ref, QStringLiteral("none"), 0), 0) << childError().toStdString();
    const FolderSnapshot newTree = tree(ref);
    ASSERT_NE(oldTree, newTree);
    ASSERT_EQ(로컬버젼읽기(ref), kNew);

    for (const Case& c : cases) {
        const std::string what = std::string(c.point) + " " + std::to_string(c.count);
        QTemporaryDir exe;
        const QString dir = exe.path() + u'/';
        installOld(dir);
        ASSERT_EQ(update(dir, QString::fromLatin1(c.point), c.count), -1)
            << what << ": the child was to stop there; " << childError().toStdString();

        // The start after the stop.
        설치복구(dir, {}, [&dir](const QString& v) { 로컬버젼쓰기(dir, v); });
        const bool isNew = tree(dir) == newTree;
        EXPECT_TRUE(isNew || tree(dir) == oldTree)
            << what << ": neither the old nor the new viewer";
        EXPECT_EQ(isNew, c.expect == New) << what;
        EXPECT_EQ(로컬버젼읽기(dir), c.expect == New ? kNew : kOld) << what;
        EXPECT_EQ(log(dir).count(QStringLiteral("interrupted install")), c.journal ? 1 : 0)
            << what << ": " << log(dir).toStdString();
        EXPECT_EQ(readFileBytes(dir + QStringLiteral("dorvan")), "the launcher") << what;

        // And the next update completes, from whatever was left.
        EXPECT_EQ(update(dir, QStringLiteral("none"), 0), 0)
            << what << ": " << childError().toStdString();
        EXPECT_TRUE(tree(dir) == newTree) << what;
        EXPECT_EQ(로컬버젼읽기(dir), kNew) << what;
        EXPECT_TRUE(QDir(dir + QStringLiteral(".dorvan-update"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty())
            << what;
    }
}

TEST_F(KillAtEveryStep, TheViewerIsWhollyOldOrWhollyNewAndTheNextUpdateCompletes) {
    // Six files go in: Merovan.EXE, data/shared.dat, fonts/a.ttf, lib/libview.so,
    // lib/plugins/p.so, readme.txt, in this order.
    killAtEveryStep({
        {"fetch", kMiB, Old, false},
        {"fetched", 1, Old, false},
        {"verified", 1, Old, false},
        {"unpacked", 1, Old, false},
        {"unpacked", 3, Old, false},
        {"unpacked", 6, Old, false},
        {"journal", 1, Old, true},
        {"moved", 1, Old, true},
        {"moved", 2, Old, true},
        {"moved", 4, Old, true},
        {"moved", 5, Old, true},
        {"moved", 6, New, true},
        {"placed", 1, New, true},
        {"recorded", 1, New, true},
    });
}

// The same by the release's delta, which also takes two files away: they are gone only when the
// whole new release is in place.
TEST_F(KillAtEveryStep, ByTheDeltaTooWithTheFilesItDrops) {
    publishDelta();
    // The six files are built in staging/, go in as above, then lib/old-plugin.so and
    // docs/old.txt go (in name order).
    killAtEveryStep({
        {"fetch", 1, Old, false},
        {"fetched", 1, Old, false},
        {"verified", 1, Old, false},
        {"built", 1, Old, false},
        {"built", 6, Old, false},
        {"journal", 1, Old, true},
        {"moved", 1, Old, true},
        {"moved", 6, Old, true},
        {"removed", 1, Old, true},
        {"removed", 2, New, true},
        {"placed", 1, New, true},
        {"recorded", 1, New, true},
    });
}

} // namespace
