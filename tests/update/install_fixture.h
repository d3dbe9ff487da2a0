#pragma once
// An update driven in a child process (install_child) that stops at a named point, for the tests
// that stop the launcher dead: the FTP server with a signed release 2.0 (and, on request, its
// delta from 1.0), a launcher's folder with 1.0 installed, and what the folder holds.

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

inline constexpr qint64 kMiB = 1024 * 1024;

inline QByteArray noise(qsizetype bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

// Every file and folder beneath dir with its mode and bytes, but for what is the launcher's
// own (its settings file, its logs, its private folder).
inline FolderSnapshot tree(const QString& dir) {
    return folderSnapshot(
        dir,
        [](const QString& rel) {
            return rel.startsWith(QLatin1String("Log")) ||
                   rel.startsWith(QLatin1String(".dorvan-update")) ||
                   rel == QLatin1String("ZUL_Dorvan.ini");
        },
        true);
}

class InstallFixture : public ::testing::Test {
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

    // Runs the update in a child; returns its exit code (-1 when it was killed). With cut, the
    // child cuts the power under dir at the point before it dies.
    int update(const QString& dir, const QString& point, qint64 count, bool cut = false) {
        ChildProcess::Options o;
        o.stderrPath = stderr_.filePath(QStringLiteral("child.err"));
        QStringList args{dir, kArchive, kNew, point, QString::number(count)};
        if (cut) {
            args << QStringLiteral("cut");
        }
        ChildProcess child(QStringLiteral(INSTALL_CHILD), args, o);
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
};
