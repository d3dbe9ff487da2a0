/*
 * Helpers for update tests that drive dorvan-admin through a MemberStore: a signing key pair made
 * once per key folder, a signed archive published to an FTP folder, FTP options for the update
 * account, and polling of the membership server until it reports a release. Admin failures are
 * reported at the test's own line through the passed source_location.
 */
#include "tests/support/releases.h"

#include "tests/support/frame_client.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>

QString releaseSecretKey(const QString& keyDir) {
    return QDir(keyDir).filePath(QStringLiteral("release.key"));
}

QString releaseKey(const MemberStore& store, const QString& keyDir, std::source_location where) {
    const QString pub = QDir(keyDir).filePath(QStringLiteral("release.pub"));
    // Generation runs only when the secret key file is absent, so later calls with the same keyDir
    // reuse one pair.
    if (!QFile::exists(releaseSecretKey(keyDir))) {
        store.admin(
            {QStringLiteral("key"), QStringLiteral("generate"), pub, releaseSecretKey(keyDir)}, {},
            where);
    }
    QFile f(pub);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The first line starting with "RW" is returned trimmed; other lines are skipped, and a file
    // with none gives an empty string.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("RW")) {
            return QString::fromLatin1(line.trimmed());
        }
    }
    return {};
}

FtpServerProcess::Options updateFtpOptions(const QString& dir, quint16 port) {
    FtpServerProcess::Options o;
    o.user = kUpdateUser;
    o.password = kUpdatePassword;
    o.dir = dir;
    o.port = port;
    return o;
}

void publishRelease(const MemberStore& store, const QString& archive, const QString& version,
                    const QString& keyDir, const QString& ftpDir, std::source_location where) {
    store.admin({QStringLiteral("release"), QStringLiteral("publish"), archive,
                 QStringLiteral("--version"), version, QStringLiteral("--key"),
                 releaseSecretKey(keyDir), QStringLiteral("--ftp-dir"), ftpDir},
                {}, where);
}

bool serverNamesRelease(const char* host, quint16 port, const QString& version,
                        const QString& name) {
    // Each attempt opens a fresh connection, sends the same request and reads one reply; no reply
    // counts as not yet, and an empty name accepts any 파일명.
    return waitUntil([&] {
        FrameClient client(port, host);
        client.send(QStringLiteral("120001"));
        const std::optional<Reply> r = client.receive();
        return r && r->value(QStringLiteral("버젼")) == version &&
               (name.isEmpty() || r->value(QStringLiteral("파일명")) == name);
    });
}
