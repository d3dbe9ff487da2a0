#pragma once
// The launcher's check of a downloaded update before anything in it is unpacked: the archive
// must carry a minisign signature by the publisher's key (the settings' [Update] PublicKey)
// whose trusted comment names this very version and file, so that neither a tampered archive
// nor a genuine archive of another release is accepted.

#include <QString>

// Throws DorvanError with the reason unless 서명파일경로 holds a minisign signature of the file
// at 압축파일경로 that verifies with 공개키줄 (the bare "RW…" key line; blanks around it are
// ignored, an empty one is "no public key") and whose trusted comment is exactly
// "version=" + 버젼 + " file=" + 파일명 in UTF-8.
void 업데이트서명확인(const QString& 압축파일경로, const QString& 서명파일경로,
                      const QString& 공개키줄, const QString& 버젼, const QString& 파일명);
