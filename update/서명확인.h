#pragma once
// The launcher's check of a downloaded update before anything in it is unpacked: the archive
// must carry a minisign signature by the publisher's key (the settings' [Update] PublicKey)
// whose trusted comment names this very version and file, so that neither a tampered archive
// nor a genuine archive of another release is accepted.

#include <QString>
#include <array>
#include <optional>

// Throws DorvanError with the reason unless 서명파일경로 holds a minisign signature of the file
// at 압축파일경로 that verifies with 공개키줄 (the bare "RW…" key line; blanks around it are
// ignored, an empty one is "no public key") and whose trusted comment is exactly
// "version=" + 버젼 + " file=" + 파일명 in UTF-8.
// 받으며계산한해시: the archive's BLAKE2b-512 hash when it was taken while the archive was
// written (the download); without it the file is read and hashed here.
void 업데이트서명확인(
    const QString& 압축파일경로, const QString& 서명파일경로, const QString& 공개키줄,
    const QString& 버젼, const QString& 파일명,
    const std::optional<std::array<unsigned char, 64>>& 받으며계산한해시 = std::nullopt);
