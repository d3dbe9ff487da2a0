#pragma once
// The login window with a membership server that names a release and an FTP server that serves
// it, both real; releases are signed and published with dorvan-admin as an operator does.

#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/ftp_server.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/releases.h"
#include "tests/support/zip_writer.h"
#include "ui/status_progress_bar.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using Kind = RecordingDialogs::Kind;

inline const QString kThreeLines =
    QStringLiteral("압축화일에 문제가 발생하였습니다.\r"
                   "다시 다운로드하신후 작업해 주십시요\r"
                   "계속 문제가 생기면 본지점 또는 본사로 연락해 주십시요.");

class UpdateWindow : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        startMemberd();
        publicKey = releaseKey(store, keyDir.path());
        ASSERT_FALSE(publicKey.isEmpty());
        secretKey = releaseSecretKey(keyDir.path());
        startFtp();
        freshSettings();
    }
    // A settings file as the launcher ships: server, update account and key, no version.
    void freshSettings(bool withPassword = true) {
        QFile::remove(settingsPath());
        writeSettings(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                      QStringLiteral("127.0.0.1"));
        writeSettings(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        writeSettings(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftpPort));
        writeSettings(QStringLiteral("FTP"), QStringLiteral("User"), kUpdateUser);
        if (withPassword) {
            writeSettings(QStringLiteral("FTP"), QStringLiteral("Password"), kUpdatePassword);
        }
        writeSettings(QStringLiteral("Update"), QStringLiteral("PublicKey"), publicKey);
    }
    void TearDown() override {
        ftp.reset();
        LauncherTest::TearDown();
    }

    // trickle and sizes: see FtpServerProcess::Options.
    void startFtp(int throttle = 0, const QStringList& trickle = {},
                  const QStringList& sizes = {}) {
        FtpServerProcess::Options o = updateFtpOptions(ftpDir.path(), ftpPort);
        o.trickle = trickle;
        o.sizes = sizes;
        o.throttle = throttle;
        ftp = std::make_unique<FtpServerProcess>(o);
        ftpPort = ftp->port();
        writeSettings(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftpPort));
    }
    void writeSettings(const QString& section, const QString& key, const QString& value) {
        ProfileFile(settingsPath()).writeString(section, key, value);
    }

    // A release as an operator makes one: zipped, signed for its version and name, put on the
    // FTP server and made current.
    void publish(const QString& version, const QString& name,
                 const std::vector<ZipEntry>& entries) {
        const QString archive = releaseDir.filePath(name);
        writeZip(archive, entries);
        publishFile(version, archive);
    }
    void publishFile(const QString& version, const QString& archive) {
        publishRelease(store, archive, version, keyDir.path(), ftpDir.path());
        waitForRelease(version, QFileInfo(archive).fileName());
    }
    // A release put in place by hand, for an archive that publish refuses (every launcher must
    // refuse it too): copied into the FTP folder, signed there with key sign and named with
    // release set.
    void placeByHand(const QString& version, const QString& archive) {
        const QString name = QFileInfo(archive).fileName();
        const QString onServer = ftpDir.filePath(name);
        QFile::remove(onServer);
        ASSERT_TRUE(QFile::copy(archive, onServer));
        store.admin({QStringLiteral("key"), QStringLiteral("sign"), secretKey, onServer,
                     QStringLiteral("--version"), version});
        store.admin({QStringLiteral("release"), QStringLiteral("set"), version, name});
        waitForRelease(version, name);
    }
    void waitForRelease(const QString& version, const QString& name) {
        ASSERT_TRUE(serverNamesRelease("127.0.0.1", memberd->port(), version, name))
            << "the server never reported " << version;
    }
    static std::vector<ZipEntry> viewerRelease(const QByteArray& extra = {}) {
        std::vector<ZipEntry> entries{zipFile("Merovan.EXE", kStubViewerScript, 0644)};
        if (!extra.isEmpty()) {
            entries.push_back(zipFile("data/readme.txt", extra));
        }
        return entries;
    }

    void login(const QString& id = QStringLiteral("kim"),
               const QString& password = QStringLiteral("secret-kim")) {
        if (!form) {
            open(memberd->port());
        }
        find<QLineEdit>(form.get(), "에디트_아이디")->setText(id);
        find<QLineEdit>(form.get(), "에디트_암호")->setText(password);
        QTest::mouseClick(find<QPushButton>(form.get(), "버튼_로그인"), Qt::LeftButton);
    }
    QString status() {
        return find<StatusProgressBar>(form.get(), "진행바_파일다운로드")->statusText();
    }
    QString inExe(const QString& relative) const { return QDir(exeDir.path()).filePath(relative); }
    // How often the server was asked for the file (its log has one "<- RETR name" a request).
    int retrievals(const QString& name) const {
        const QRegularExpression request(QStringLiteral("<- RETR ") +
                                             QRegularExpression::escape(name) + QLatin1Char('$'),
                                         QRegularExpression::MultilineOption);
        return int(ftp->log().count(request));
    }
    // What lies in the executable directory, but for what the launcher itself keeps there (its
    // private update folder counts only with something inside).
    QStringList installed() const {
        QStringList names;
        QDirIterator it(exeDir.path(),
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(exeDir.path()).relativeFilePath(it.next());
            if (rel != QLatin1String("ZUL_Dorvan.ini") && !rel.startsWith(QLatin1String("Log")) &&
                rel != QLatin1String(".dorvan-update")) {
                names << rel;
            }
        }
        names.sort();
        return names;
    }

    QTemporaryDir keyDir;
    QTemporaryDir ftpDir;
    QTemporaryDir releaseDir;
    QString secretKey;
    QString publicKey;
    quint16 ftpPort = 0;
    std::unique_ptr<FtpServerProcess> ftp;
};
