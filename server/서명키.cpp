#include "server/서명키.h"

#include "platform/error.h"
#include "server/암호해시.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace 서명키 {

namespace {

// Creates the file exclusively with the given mode, so a secret key is never readable by
// others, not even for a moment.
void 새파일쓰기(const QString& 파일, const QByteArray& 내용, mode_t mode) {
    const QByteArray path = QFile::encodeName(파일);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("cannot create %1: %2")
                              .arg(파일, QString::fromLocal8Bit(std::strerror(errno))));
    }
    qsizetype at = 0;
    while (at < 내용.size()) {
        const ssize_t n = ::write(fd, 내용.constData() + at, size_t(내용.size() - at));
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(path.constData());
            throw DorvanError(QStringLiteral("cannot write %1: %2")
                                  .arg(파일, QString::fromLocal8Bit(std::strerror(err))));
        }
        at += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        throw DorvanError(QStringLiteral("cannot write %1").arg(파일));
    }
}

QByteArray 키읽기(const QString& 파일, qsizetype 길이, const char* 종류) {
    QFile f(파일);
    if (!f.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(파일, f.errorString()));
    }
    // A key file is one short line; anything long is not one.
    const QByteArray text = f.read(1024).trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 길이) {
        throw DorvanError(QStringLiteral("%1 is not a %2 key file").arg(파일, QLatin1String(종류)));
    }
    return decoded.decoded;
}

QByteArray 파일전체(const QString& 파일) {
    QFile f(파일);
    if (!f.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(파일, f.errorString()));
    }
    QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(파일, f.errorString()));
    }
    return all;
}

} // namespace

void 만들기(const QString& 공개키파일, const QString& 비밀키파일) {
    암호해시::준비();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    QByteArray secret = QByteArray(reinterpret_cast<const char*>(sk), sizeof sk).toBase64() + '\n';
    sodium_memzero(sk, sizeof sk);
    const QByteArray pub =
        QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64() + '\n';
    try {
        새파일쓰기(비밀키파일, secret, 0600);
    } catch (...) {
        sodium_memzero(secret.data(), size_t(secret.size()));
        throw;
    }
    sodium_memzero(secret.data(), size_t(secret.size()));
    try {
        새파일쓰기(공개키파일, pub, 0644);
    } catch (...) {
        // A secret key without its public half is of no use; do not leave it behind.
        ::unlink(QFile::encodeName(비밀키파일).constData());
        throw;
    }
}

QByteArray 공개키읽기(const QString& 파일) {
    return 키읽기(파일, crypto_sign_PUBLICKEYBYTES, "public");
}

QByteArray 비밀키읽기(const QString& 파일) {
    return 키읽기(파일, crypto_sign_SECRETKEYBYTES, "secret");
}

QByteArray 서명(const QByteArray& 비밀키, const QString& 파일) {
    암호해시::준비();
    if (비밀키.size() != crypto_sign_SECRETKEYBYTES) {
        throw DorvanError(QStringLiteral("not a secret key"));
    }
    const QByteArray message = 파일전체(파일);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                         (unsigned long long)message.size(),
                         reinterpret_cast<const unsigned char*>(비밀키.constData()));
    return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig);
}

bool 확인(const QByteArray& 공개키, const QString& 파일, const QByteArray& 서명) {
    암호해시::준비();
    if (공개키.size() != crypto_sign_PUBLICKEYBYTES || 서명.size() != crypto_sign_BYTES) {
        return false;
    }
    const QByteArray message = 파일전체(파일);
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(서명.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               (unsigned long long)message.size(),
               reinterpret_cast<const unsigned char*>(공개키.constData())) == 0;
}

} // namespace 서명키
