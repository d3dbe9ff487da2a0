// minisign files as the launcher and dorvan-admin read them: any bytes as a public key, a
// secret key and a signature; a signature that parses is written back unchanged and checked
// against a fixed key and file. The seed signature is genuine, so the fuzzer starts from a
// verifying signature and mutates it.

#include "platform/minisign.h"

#include "fuzz/check.h"
#include "platform/error.h"

#include <cstddef>
#include <cstdint>

namespace {

// A throwaway key made for these seeds, and the file it signed.
constexpr char kPublicKey[] = "RWTlPMR5qwSC+BNEHehsQXLcHdqS31jYM9uh7YrQwA9W6rxFI0hkfgg4";
constexpr char kPayload[] = "Dorvan fuzz payload\n";

bool sameSignature(const minisign::Signature& a, const minisign::Signature& b) {
    return a.prehashed == b.prehashed && a.keyId == b.keyId && a.signature == b.signature &&
           a.untrustedComment == b.untrustedComment && a.trustedComment == b.trustedComment &&
           a.globalSignature == b.globalSignature;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const minisign::PublicKey key = minisign::parsePublicKey(kPublicKey);
    static const minisign::FileHash hash = [] {
        minisign::Prehasher hasher;
        hasher.update(QByteArrayView(kPayload));
        return hasher.result();
    }();
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));

    try {
        const minisign::PublicKey parsed = minisign::parsePublicKeyFile(input);
        FUZZ_CHECK(minisign::parsePublicKeyFile(minisign::publicKeyFile(parsed)).key == parsed.key);
    } catch (const DorvanError&) {
    }
    try {
        const minisign::SecretKey secret = minisign::parseSecretKeyFile(input);
        QByteArray written = minisign::secretKeyFile(secret);
        FUZZ_CHECK(minisign::parseSecretKeyFile(written).bytes() == secret.bytes());
    } catch (const DorvanError&) {
    }

    minisign::Signature signature;
    try {
        signature = minisign::parseSignature(input);
    } catch (const DorvanError&) {
        return 0;
    }
    // A comment with a lone CR reads, but is not written: a comment must be one line.
    const auto oneLine = [](const QByteArray& comment) { return !comment.contains('\r'); };
    if (oneLine(signature.untrustedComment) && oneLine(signature.trustedComment)) {
        FUZZ_CHECK(
            sameSignature(minisign::parseSignature(minisign::signatureFile(signature)), signature));
    }
    try {
        const QByteArray trusted =
            minisign::verifyHashed(key, hash, QStringLiteral("payload"), signature);
        FUZZ_CHECK(trusted == signature.trustedComment);
    } catch (const DorvanError&) {
    }
    return 0;
}
