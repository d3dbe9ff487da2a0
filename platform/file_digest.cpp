/*
 * Sha256 keeps an OpenSSL digest context, opened through libssl() on construction; add() feeds
 * bytes in order and hex() finishes it. fileSha256Hex streams a descriptor's whole file through
 * one Sha256 with readBlocks, 256 KiB at a time.
 */
#include "platform/file_digest.h"

#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/openssl_library.h"

// OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: a delta hashes
// every installed file it keeps. The library is opened here, not at start.
struct Sha256::Context {
    // ssl is declared before ctx, so it is already bound when ctx is made with its functions.
    const OpenSslLibrary& ssl = libssl();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{ssl.EVP_MD_CTX_new(),
                                                           ssl.EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->ctx || context_->ssl.EVP_DigestInit_ex(
                              context_->ctx.get(), context_->ssl.EVP_sha256(), nullptr) != 1) {
        throw DorvanError(QStringLiteral("Cannot compute a SHA-256"));
    }
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes) {
    context_->ssl.EVP_DigestUpdate(context_->ctx.get(), bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    context_->ssl.EVP_DigestFinal_ex(context_->ctx.get(), digest, &length);
    // SHA-256 gives length 32, so the result is 64 lower-case hex characters.
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

QByteArray fileSha256Hex(int fd) {
    Sha256 digest;
    const int error = readBlocks(fd, 256 * 1024, [&](QByteArrayView block) { digest.add(block); });
    if (error != 0) {
        throw DorvanError(
            QStringLiteral("Cannot read a file to hash it: %1").arg(systemError(error)));
    }
    return digest.hex();
}
