/*
 * Verifies a minisign signature over an update archive with the configured public key, then
 * requires the signature's trusted comment to equal an expected text byte for byte. Each entry
 * point parses the key before touching the signature, so a missing or malformed key fails first.
 * The verify call returns the signed comment, which 주석같음 compares. The file-based variant hashes
 * the archive itself unless a hash taken during the download is passed in.
 */
#include "update/서명확인.h"

#include "platform/error.h"

#include <QFile>
#include <QFileInfo>

namespace {

minisign::PublicKey 공개키(const QString& 공개키줄) {
    // Surrounding whitespace is dropped, so an all-blank setting counts as no key at all.
    const QString line = 공개키줄.trimmed();
    if (line.isEmpty()) {
        throw DorvanError(QStringLiteral("no public key"));
    }
    try {
        return minisign::parsePublicKey(line.toUtf8());
    } catch (const DorvanError& e) {
        // Only DorvanError is rewrapped with the setting's name; any other exception passes
        // through unchanged.
        throw DorvanError(QStringLiteral("PublicKey setting: %1").arg(e.message()));
    }
}

void 주석같음(const QByteArray& signedComment, const QString& expected) {
    // The comparison is on bytes: a comment that is not valid UTF-8 can never match.
    if (signedComment != expected.toUtf8()) {
        throw DorvanError(QStringLiteral("signed for \"%1\", not \"%2\"")
                              .arg(QString::fromUtf8(signedComment), expected));
    }
}

void 주석확인(const QByteArray& signedComment, const QString& 버젼, const QString& 압축파일명) {
    주석같음(signedComment, QStringLiteral("version=%1 file=%2").arg(버젼, 압축파일명));
}

} // namespace

void 업데이트서명확인(QByteArrayView 서명, const minisign::FileHash& 해시, const QString& 무엇,
                      const QString& 공개키줄, const QString& 버젼, const QString& 압축파일명) {
    // Builds the same "version=… file=…" text that 주석확인 builds, so both overloads demand one
    // comment format.
    서명주석확인(서명, 해시, 무엇, 공개키줄,
                 QStringLiteral("version=%1 file=%2").arg(버젼, 압축파일명));
}

void 서명주석확인(QByteArrayView 서명, const minisign::FileHash& 해시, const QString& 무엇,
                  const QString& 공개키줄, const QString& 주석) {
    const minisign::PublicKey key = 공개키(공개키줄);
    const minisign::Signature signature = minisign::parseSignature(서명);
    주석같음(minisign::verifyHashed(key, 해시, 무엇, signature), 주석);
}

void 업데이트서명확인(const QString& 압축파일경로, const QString& 서명파일경로,
                      const QString& 공개키줄, const QString& 버젼, const QString& 압축파일명,
                      const std::optional<minisign::FileHash>& 받으며계산한해시) {
    const minisign::PublicKey key = 공개키(공개키줄);
    // A missing file, or a directory of that name, fails here with the path in the message.
    if (!QFileInfo(서명파일경로).isFile()) {
        throw DorvanError(QStringLiteral("no signature file %1").arg(서명파일경로));
    }
    const minisign::Signature signature = minisign::readSignatureFile(서명파일경로);
    // With a ready hash the archive is not read again, and 압축파일경로 is passed only as the name used
    // in errors.
    주석확인(받으며계산한해시
                 ? minisign::verifyHashed(key, *받으며계산한해시, 압축파일경로, signature)
                 : minisign::verifyFile(key, 압축파일경로, signature),
             버젼, 압축파일명);
}
