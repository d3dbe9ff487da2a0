#pragma once
// The launcher's check of a downloaded update before anything in it is unpacked: the archive
// must carry a minisign signature by the publisher's key (the settings' [Update] PublicKey)
// whose trusted comment names this very version and file, so that neither a tampered archive
// nor a genuine archive of another release is accepted.

#include "platform/minisign.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// Throws DorvanError with the reason unless 서명 (a minisign signature file's bytes) signs the
// archive whose BLAKE2b-512 hash is 해시 with 공개키줄 (the bare "RW…" key line; blanks around
// it are ignored, an empty one is "no public key"), and its trusted comment is exactly
// "version=" + 버젼 + " file=" + 압축파일명 in UTF-8. 무엇 names the archive in errors.
void 업데이트서명확인(QByteArrayView 서명, const minisign::FileHash& 해시, const QString& 무엇,
                      const QString& 공개키줄, const QString& 버젼, const QString& 압축파일명);

// The same with the trusted comment given whole (a release delta's names the version it applies
// to as well).
void 서명주석확인(QByteArrayView 서명, const minisign::FileHash& 해시, const QString& 무엇,
                  const QString& 공개키줄, const QString& 주석);

// The same for an archive and a signature in files. 받으며계산한해시: the archive's hash when it
// was taken while the archive was written; without it the file is read and hashed here.
void 업데이트서명확인(const QString& 압축파일경로, const QString& 서명파일경로,
                      const QString& 공개키줄, const QString& 버젼, const QString& 압축파일명,
                      const std::optional<minisign::FileHash>& 받으며계산한해시 = std::nullopt);
