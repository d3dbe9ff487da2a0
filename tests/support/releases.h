#pragma once
// Releases as an operator makes them, for the tests that update a launcher: a signing key made
// with dorvan-admin, the update FTP server with the launcher's update account, a release signed
// and published with dorvan-admin, and the wait until the membership server names it (it reads
// the current release again every second).

#include "tests/support/ftp_server.h"
#include "tests/support/memberd.h"

#include <QString>
#include <source_location>

inline const QString kUpdateUser = QStringLiteral("OKS_ZL");
inline const QString kUpdatePassword = QStringLiteral("8647");

// The release signing key in keyDir (release.pub, release.key), made on first use; its public
// key line, as the launcher's settings hold it ("RW…"). Empty when it cannot be read.
QString releaseKey(const MemberStore& store, const QString& keyDir,
                   std::source_location where = std::source_location::current());
QString releaseSecretKey(const QString& keyDir);

// The update FTP server's options: the update account, serving dir, on port (0: any).
FtpServerProcess::Options updateFtpOptions(const QString& dir, quint16 port);

// dorvan-admin release publish: signs the archive with the key in keyDir for this version and
// puts both files in ftpDir. Fails the calling test when dorvan-admin does.
void publishRelease(const MemberStore& store, const QString& archive, const QString& version,
                    const QString& keyDir, const QString& ftpDir,
                    std::source_location where = std::source_location::current());

// Whether the membership server at host:port names this release (and, when given, this archive
// name) within the usual wait.
bool serverNamesRelease(const char* host, quint16 port, const QString& version,
                        const QString& name = {});
