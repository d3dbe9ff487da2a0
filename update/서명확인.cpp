#include "update/서명확인.h"

#include "platform/error.h"
#include "platform/minisign.h"

#include <QFileInfo>

void 업데이트서명확인(const QString& 압축파일경로, const QString& 서명파일경로,
                      const QString& 공개키줄, const QString& 버젼, const QString& 파일명,
                      const std::optional<std::array<unsigned char, 64>>& 받으며계산한해시) {
    const QString line = 공개키줄.trimmed();
    if (line.isEmpty()) {
        throw DorvanError(QStringLiteral("no public key"));
    }
    minisign::PublicKey key;
    try {
        key = minisign::parsePublicKey(line.toUtf8());
    } catch (const DorvanError& e) {
        throw DorvanError(QStringLiteral("PublicKey setting: %1").arg(e.message()));
    }
    if (!QFileInfo(서명파일경로).isFile()) {
        throw DorvanError(QStringLiteral("no signature file %1").arg(서명파일경로));
    }
    const minisign::Signature signature = minisign::readSignatureFile(서명파일경로);
    const QByteArray signedComment =
        받으며계산한해시 ? minisign::verifyHashed(key, *받으며계산한해시, 압축파일경로, signature)
                         : minisign::verifyFile(key, 압축파일경로, signature);
    const QString expected = QStringLiteral("version=%1 file=%2").arg(버젼, 파일명);
    // The comparison is on bytes: a comment that is not valid UTF-8 can never match.
    if (signedComment != expected.toUtf8()) {
        throw DorvanError(QStringLiteral("signed for \"%1\", not \"%2\"")
                              .arg(QString::fromUtf8(signedComment), expected));
    }
}
