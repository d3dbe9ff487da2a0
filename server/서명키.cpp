#include "server/서명키.h"

#include "platform/error.h"
#include "platform/minisign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace 서명키 {

namespace {

constexpr qint64 kCopyChunk = 1024 * 1024;

void 모두쓰기(int fd, const char* data, qint64 size, const QString& 파일) {
    qint64 at = 0;
    while (at < size) {
        const ssize_t n = ::write(fd, data + at, size_t(size - at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw DorvanError(QStringLiteral("cannot write %1: %2").arg(파일, systemError(errno)));
        }
        at += n;
    }
}

// Creates the file exclusively with the given mode, so a secret key is never readable by
// others, not even for a moment, and an existing key is never overwritten.
void 새파일쓰기(const QString& 파일, const QByteArray& 내용, mode_t mode) {
    const QByteArray path = QFile::encodeName(파일);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("cannot create %1: %2").arg(파일, systemError(errno)));
    }
    try {
        모두쓰기(fd, 내용.constData(), 내용.size(), 파일);
        if (::fsync(fd) != 0) {
            throw DorvanError(QStringLiteral("cannot write %1: %2").arg(파일, systemError(errno)));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(path.constData());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(path.constData());
        throw DorvanError(QStringLiteral("cannot write %1: %2").arg(파일, systemError(errno)));
    }
}

// A file written under a hidden temporary name in the folder of its final name and renamed
// over it once it is complete and on disk, so a reader sees the old file or the whole new one.
// Until then the destructor removes it.
class 임시파일 {
public:
    explicit 임시파일(const QString& 디렉터리) {
        QByteArray pattern =
            QFile::encodeName(QDir(디렉터리).filePath(QStringLiteral(".dorvan-XXXXXX.part")));
        fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
        if (fd_ < 0) {
            throw DorvanError(
                QStringLiteral("cannot create a file in %1: %2").arg(디렉터리, systemError(errno)));
        }
        path_ = pattern;
        // What is published must be readable by the server that serves it.
        if (::fchmod(fd_, 0644) != 0) {
            const int err = errno;
            ::close(fd_);
            ::unlink(path_.constData());
            throw DorvanError(
                QStringLiteral("cannot set the mode of %1: %2").arg(경로(), systemError(err)));
        }
    }
    ~임시파일() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.isEmpty()) {
            ::unlink(path_.constData());
        }
    }
    임시파일(const 임시파일&) = delete;
    임시파일& operator=(const 임시파일&) = delete;

    QString 경로() const { return QFile::decodeName(path_); }
    void 쓰기(const char* data, qint64 size) { 모두쓰기(fd_, data, size, 경로()); }

    // Flushes and closes; the content is then on disk under the temporary name.
    void 마치기() {
        const int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            throw DorvanError(QStringLiteral("cannot write %1: %2").arg(경로(), systemError(err)));
        }
        if (::close(fd) != 0) {
            throw DorvanError(
                QStringLiteral("cannot write %1: %2").arg(경로(), systemError(errno)));
        }
    }

    void 이름바꾸기(const QString& 목적지) {
        if (::rename(path_.constData(), QFile::encodeName(목적지).constData()) != 0) {
            throw DorvanError(
                QStringLiteral("cannot put %1 in place: %2").arg(목적지, systemError(errno)));
        }
        path_.clear();
    }

private:
    int fd_ = -1;
    QByteArray path_;
};

// Makes the renames in 디렉터리 themselves durable.
void 디렉터리동기화(const QString& 디렉터리) {
    const int fd =
        ::open(QFile::encodeName(디렉터리).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw DorvanError(QStringLiteral("cannot sync %1: %2").arg(디렉터리, systemError(err)));
    }
    ::close(fd);
}

void 복사하기(const QString& 원본, 임시파일& 사본) {
    QFile in(원본);
    if (!in.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(원본, in.errorString()));
    }
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            throw DorvanError(QStringLiteral("cannot read %1: %2").arg(원본, in.errorString()));
        }
        if (n == 0) {
            break;
        }
        사본.쓰기(buffer.constData(), n);
    }
}

QByteArray 서명파일내용(const minisign::SecretKey& key, const QString& 서명할파일,
                        const QByteArray& 주석) {
    const QByteArray untrusted =
        "signature from dorvan-admin secret key " + minisign::keyIdText(key.keyId()).toLatin1();
    return minisign::signatureFile(minisign::signFile(key, 서명할파일, 주석, untrusted));
}

QByteArray 주석확인(const minisign::PublicKey& 공개키, const QString& 파일,
                    const QByteArray& 기대주석) {
    const QByteArray comment = minisign::verifyFile(
        공개키, 파일, minisign::readSignatureFile(파일 + QStringLiteral(".minisig")));
    if (!기대주석.isEmpty() && comment != 기대주석) {
        throw DorvanError(QStringLiteral("signed for \"%1\", not \"%2\"")
                              .arg(QString::fromUtf8(comment), QString::fromUtf8(기대주석)));
    }
    return comment;
}

} // namespace

QByteArray 만들기(const QString& 공개키파일, const QString& 비밀키파일) {
    const minisign::SecretKey key = minisign::SecretKey::generate();
    QByteArray secret = minisign::secretKeyFile(key);
    try {
        새파일쓰기(비밀키파일, secret, 0600);
    } catch (...) {
        sodium_memzero(secret.data(), size_t(secret.size()));
        throw;
    }
    sodium_memzero(secret.data(), size_t(secret.size()));
    try {
        새파일쓰기(공개키파일, minisign::publicKeyFile(key.publicKey()), 0644);
    } catch (...) {
        // A secret key without its public half is of no use; do not leave it behind.
        ::unlink(QFile::encodeName(비밀키파일).constData());
        throw;
    }
    return minisign::publicKeyLine(key.publicKey());
}

QByteArray 릴리스주석(const QString& 버젼, const QString& 압축파일명) {
    return QStringLiteral("version=%1 file=%2").arg(버젼, 압축파일명).toUtf8();
}

QString 서명하기(const QString& 비밀키파일, const QString& 압축파일, const QString& 버젼) {
    const QFileInfo archive(압축파일);
    const QByteArray text = 서명파일내용(minisign::readSecretKeyFile(비밀키파일), 압축파일,
                                         릴리스주석(버젼, archive.fileName()));
    const QString target = 압축파일 + QStringLiteral(".minisig");
    임시파일 sig(archive.absolutePath());
    sig.쓰기(text.constData(), text.size());
    sig.마치기();
    sig.이름바꾸기(target);
    return target;
}

QByteArray 확인(const QString& 공개키파일, const QString& 압축파일, const QString& 버젼) {
    return 주석확인(minisign::readPublicKeyFile(공개키파일), 압축파일,
                    버젼.isEmpty() ? QByteArray()
                                   : 릴리스주석(버젼, QFileInfo(압축파일).fileName()));
}

QByteArray 확인(const minisign::PublicKey& 공개키, const QString& 파일, const QByteArray& 주석) {
    return 주석확인(공개키, 파일, 주석);
}

// Order of events, for a launcher that may be downloading at any moment:
//  1. the archive is copied under a temporary name and synced, and that copy is signed, so
//     what is published is exactly what was signed even if the source changes meanwhile;
//  2. the signature goes in under its name first, then the archive: a reader who sees the
//     archive under its name always finds its signature beside it. (While an archive of the
//     same name is being replaced, a reader may meet the new signature with the old archive;
//     that pair fails the check and is refused, never accepted.)
//  3. only after both are in place does the caller make the release current, so no launcher
//     asks for the archive before it is there.
QString 게시(const QString& 비밀키파일, const QString& 압축파일, const QString& 버젼,
             const QString& 디렉터리) {
    const QString 압축파일명 = QFileInfo(압축파일).fileName();
    return 파일게시(비밀키파일, 압축파일, 압축파일명, 릴리스주석(버젼, 압축파일명), 디렉터리);
}

QString 파일게시(const QString& 비밀키파일, const QString& 원본, const QString& 이름,
                 const QByteArray& 주석, const QString& 디렉터리) {
    const QDir dir(디렉터리);
    if (!dir.exists()) {
        throw DorvanError(QStringLiteral("no folder %1").arg(디렉터리));
    }
    // The key is read first: a wrong or encrypted key fails before anything is written.
    const minisign::SecretKey key = minisign::readSecretKeyFile(비밀키파일);
    임시파일 copy(디렉터리);
    복사하기(원본, copy);
    copy.마치기();
    const QByteArray text = 서명파일내용(key, copy.경로(), 주석);
    임시파일 sig(디렉터리);
    sig.쓰기(text.constData(), text.size());
    sig.마치기();
    const QString target = dir.filePath(이름);
    sig.이름바꾸기(target + QStringLiteral(".minisig"));
    copy.이름바꾸기(target);
    디렉터리동기화(디렉터리);
    return target;
}

} // namespace 서명키
