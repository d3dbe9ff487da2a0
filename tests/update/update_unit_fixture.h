#pragma once
// The update unit against a real FTP server, with no window: a launcher's folder holding an old
// viewer, a release folder on the server, and a run of the update that tells where it failed.

#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/minisign.h"
#include "platform/zip_extractor.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/zip_writer.h"
#include "update/업데이트작업.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

class UpdateUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(exeDir_.isValid() && ftpDir_.isValid());
        startFtp({});
        settings_.실행경로 = exeDir_.path() + u'/';
        settings_.호스트 = QStringLiteral("127.0.0.1");
        settings_.공개키 = QString::fromLatin1(minisign::publicKeyLine(key_.publicKey()));
        writeFileBytes(inExe(QStringLiteral("ZUL_Dorvan.ini")), "[General]\r\nVer=1.0\r\n");
        writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "old viewer");
    }

    // (Re)starts the FTP server on the release folder with these options.
    void startFtp(FtpServerProcess::Options o) {
        ftp_.reset();
        o.dir = ftpDir_.path();
        ftp_ = std::make_unique<FtpServerProcess>(o);
        settings_.포트 = ftp_->port();
        settings_.사용자 = o.user;
        settings_.암호 = o.password;
    }

    QString inExe(const QString& rel) const { return QDir(exeDir_.path()).filePath(rel); }

    // A release on the server: the archive and, unless told otherwise, its signature for this
    // version and name.
    void release(const QString& name, const std::vector<ZipEntry>& entries,
                 std::optional<QByteArray> signedComment = std::nullopt) {
        const QString archive = ftpDir_.filePath(name);
        writeZip(archive, entries);
        sign(archive, signedComment.value_or(
                          QStringLiteral("version=%1 file=%2").arg(version_, name).toUtf8()));
    }
    void sign(const QString& archive, const QByteArray& comment) {
        writeFileBytes(archive + QStringLiteral(".minisig"),
                       minisign::signatureFile(minisign::signFile(key_, archive, comment, "test")));
    }

    FolderSnapshot tree() const {
        return folderSnapshot(exeDir_.path(), launcherLogOrPrivateFolder);
    }
    QString log() const {
        return readFileText(inExe(QStringLiteral("Log/") +
                                  QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                  QStringLiteral("_Update.log")));
    }

    // Runs the update and returns the stage it failed in, or nothing when it succeeded.
    // events: sets the FTP client's progress events (onWorkBegin, onWork).
    std::optional<업데이트단계> run(const QString& name, std::function<bool()> go = {},
                                    const std::function<void(FtpClient&)>& events = {}) {
        FtpClient ftp;
        if (events) {
            events(ftp);
        }
        ZipExtractor zip;
        업데이트작업 update(settings_, ftp, zip);
        update.받기시작 = [&] { stages_ << QStringLiteral("transfer"); };
        update.크기알림 = [&](qint64 size) { stages_ << QStringLiteral("size %1").arg(size); };
        update.풀기시작 = [&] { stages_ << QStringLiteral("unpack"); };
        update.계속 = std::move(go);
        try {
            update.실행(name, version_);
            return std::nullopt;
        } catch (const 업데이트실패& e) {
            reason_ = e.message();
            return e.단계();
        }
    }

    QString version_ = QStringLiteral("2.0"); // the release the updates run for
    QTemporaryDir exeDir_;
    QTemporaryDir ftpDir_;
    std::unique_ptr<FtpServerProcess> ftp_;
    minisign::SecretKey key_ = minisign::SecretKey::generate();
    업데이트설정 settings_;
    QStringList stages_;
    QString reason_;
};
