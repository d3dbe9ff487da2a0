#include "platform/file_digest.h"

#include "platform/error.h"
#include "platform/openssl_library.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

QByteArray fileSha256Hex(int fd) {
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: a delta
    // hashes every installed file it keeps. The library is opened here, not at start.
    const OpenSslLibrary& ssl = libssl();
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(ssl.EVP_MD_CTX_new(),
                                                                 ssl.EVP_MD_CTX_free);
    if (!ctx || ssl.EVP_DigestInit_ex(ctx.get(), ssl.EVP_sha256(), nullptr) != 1) {
        throw DorvanError(QStringLiteral("Cannot compute a SHA-256"));
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    off_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DorvanError(
                QStringLiteral("Cannot read a file to hash it: %1").arg(systemError(errno)));
        }
        if (n == 0) {
            break;
        }
        ssl.EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ssl.EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}
