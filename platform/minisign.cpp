/*
 * Reads, writes, makes and checks minisign key and signature files with libsodium's Ed25519 and
 * BLAKE2b. Input is read up to a bound and split into lines. Each Base64 field must decode
 * canonically to a fixed layout, whose parts are copied into fixed arrays, and buffers that held a
 * secret key are zeroed after use. Signing hashes the file with BLAKE2b-512, signs that hash, then
 * signs the signature followed by the trusted comment. Checking goes through verifyHashed, which
 * also serves callers that hashed the bytes themselves with a Prehasher.
 */
#include "platform/minisign.h"

#include "platform/error.h"

#include <QFile>
#include <QList>
#include <cstring>
#include <sodium.h>

namespace minisign {

namespace {

// A key file longer than this is refused; readBounded reads at most 4097 bytes of it.
constexpr qsizetype kMaxKeyFile = 4096;
// A trusted comment of a few kilobytes still fits; nothing we sign comes near it.
constexpr qsizetype kHashChunk = 256 * 1024;

// Prefixes of the comment lines, with their trailing space; commentOf returns what follows them.
const QByteArray kUntrusted = QByteArrayLiteral("untrusted comment: ");
const QByteArray kTrusted = QByteArrayLiteral("trusted comment: ");

// Algorithm tags as they appear in the files.
constexpr char kEd[] = "Ed";
constexpr char kEdPrehashed[] = "ED";
constexpr char kBlake2[] = "B2";
constexpr char kScrypt[] = "Sc";

// A 2-byte algorithm tag and an 8-byte key id, then the 32-byte public key; the signature line has
// the same head before its 64-byte signature.
constexpr qsizetype kPublicBytes = 2 + 8 + 32;
constexpr qsizetype kSignatureBytes = 2 + 8 + 64;
// Signature tag, key derivation tag, checksum tag, 32-byte salt, two 8-byte limits, key id,
// 64-byte key and 32-byte checksum: 158 bytes.
constexpr qsizetype kSecretBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;

void ready() {
    // The static runs sodium_init once per process. It returns 0, or 1 when libsodium is already
    // started, and -1 only on failure, so a failure is remembered and each later call throws
    // again.
    static const bool ok = sodium_init() >= 0;
    if (!ok) {
        throw DorvanError(QStringLiteral("libsodium cannot start"));
    }
}

const unsigned char* bytes(QByteArrayView v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}

template <size_t N> void copyOut(std::array<unsigned char, N>& to, QByteArrayView from) {
    std::memcpy(to.data(), from.data(), N);
}

template <size_t N> QByteArrayView view(const std::array<unsigned char, N>& a) {
    return QByteArrayView(reinterpret_cast<const char*>(a.data()), qsizetype(N));
}

// Splits at LF, drops one CR before each LF and any empty lines at the end.
QList<QByteArrayView> splitLines(QByteArrayView text) {
    QList<QByteArrayView> out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n') {
            ++end;
        }
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        out.append(line);
        // Steps past the LF. "a\n" gives one line "a", because the loop stops at the end of the
        // text, and "a\r\n" gives "a" as well.
        start = end + 1;
    }
    // Only trailing empty lines go. A blank line in the middle stays and counts against the line
    // count a caller expects.
    while (!out.isEmpty() && out.last().isEmpty()) {
        out.removeLast();
    }
    return out;
}

// The bytes of Base64 text that must decode to exactly `size` bytes and be the canonical
// encoding of them; anything else is empty.
QByteArray decodeExact(QByteArrayView text, qsizetype size) {
    // Canonical Base64 pads to whole groups of four: 42 bytes give 44 / 3 * 4 = 56 characters, 74
    // give 100, 158 give 212 and 64 give 88.
    if (text.size() != (size + 2) / 3 * 4) {
        return {};
    }
    const QByteArray in = text.toByteArray();
    auto decoded = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must give back the input, so text whose spare bits differ from the canonical
    // form is refused even when it decodes to the right length.
    if (!decoded || decoded.decoded.size() != size || decoded.decoded.toBase64() != in) {
        return {};
    }
    return std::move(decoded.decoded);
}

[[noreturn]] void malformed(const char* what, const QString& reason) {
    throw DorvanError(QStringLiteral("malformed minisign %1: %2").arg(QLatin1String(what), reason));
}

// The file's first bytes, refusing one longer than max.
QByteArray readBounded(const QString& path, qsizetype max) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    // One byte more than allowed is asked for. A file of exactly max bytes passes, and a longer
    // one shows up as max + 1.
    QByteArray data = f.read(max + 1);
    if (f.error() != QFileDevice::NoError) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    if (data.size() > max) {
        throw DorvanError(
            QStringLiteral("%1 is longer than %2 bytes: not a minisign file").arg(path).arg(max));
    }
    return data;
}

template <typename T, typename Parse> T parseFileAt(const QString& path, qsizetype max, Parse p) {
    QByteArray data = readBounded(path, max);
    try {
        T result = p(data);
        // The file's bytes may hold a secret key, so they are zeroed both on success and on
        // failure. A failure is rethrown with the path in front.
        sodium_memzero(data.data(), size_t(data.size()));
        return result;
    } catch (const DorvanError& e) {
        sodium_memzero(data.data(), size_t(data.size()));
        throw DorvanError(QStringLiteral("%1: %2").arg(path, e.message()));
    }
}

QByteArrayView commentOf(QByteArrayView line, const QByteArray& prefix, const char* what) {
    // The view returned points into the line; the comment text is the rest of the line after the
    // prefix.
    if (!line.startsWith(prefix)) {
        malformed(what, QStringLiteral("a line must start with \"%1\"")
                            .arg(QString::fromLatin1(prefix.trimmed())));
    }
    return line.sliced(prefix.size());
}

void checkComment(const QByteArray& comment, const char* what) {
    // A line break in a comment would add lines to the written file, and parseSignature reads back
    // exactly four.
    if (comment.contains('\n') || comment.contains('\r')) {
        throw DorvanError(
            QStringLiteral("the %1 comment must be one line").arg(QLatin1String(what)));
    }
}

Signature64 detached(const SecretKey& key, QByteArrayView message) {
    Signature64 sig{};
    // Ed25519 signature of the message under the 64-byte secret key; a detached signature needs no
    // length output.
    crypto_sign_detached(sig.data(), nullptr, bytes(message), (unsigned long long)message.size(),
                         key.bytes().data());
    return sig;
}

bool verified(const Signature64& sig, QByteArrayView message, const PublicKey& key) {
    return crypto_sign_verify_detached(sig.data(), bytes(message),
                                       (unsigned long long)message.size(), key.key.data()) == 0;
}

// BLAKE2b-512 of the file, read in pieces so that an archive of any size takes little memory.
std::array<unsigned char, 64> hashFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with a 64-byte output, the hash a prehashed signature covers.
    crypto_generichash_init(&state, nullptr, 0, 64);
    QByteArray buffer(kHashChunk, Qt::Uninitialized);
    for (;;) {
        // read returns -1 on error and 0 at the end of the file; a short read just loops.
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) {
            throw DorvanError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        }
        if (n == 0) {
            break;
        }
        crypto_generichash_update(&state, bytes(buffer), (unsigned long long)n);
    }
    std::array<unsigned char, 64> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

// What the global signature covers: the file signature, then the trusted comment's bytes.
QByteArray globalMessage(const Signature& s) {
    // The 64 signature bytes come first, then the trusted comment without its prefix or line end.
    return view(s.signature).toByteArray() + s.trustedComment;
}

std::array<unsigned char, 32> secretChecksum(const KeyId& id,
                                             const std::array<unsigned char, 64>& key) {
    std::array<unsigned char, 32> sum{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sum.size());
    // 32-byte BLAKE2b over the "Ed" tag, the key id and the 64-byte key. secretKeyFile stores it,
    // and parseSecretKeyFile compares against it.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kEd), 2);
    crypto_generichash_update(&state, id.data(), id.size());
    crypto_generichash_update(&state, key.data(), key.size());
    crypto_generichash_final(&state, sum.data(), sum.size());
    return sum;
}

} // namespace

QString keyIdText(const KeyId& id) {
    QString text;
    // Bytes are printed from last to first, so the id reads as a little-endian number. An id whose
    // first byte is 0x01 and whose other bytes are zero prints as 00…01, then as 1 once the zeros
    // are stripped.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += QStringLiteral("%1").arg(uint(*it), 2, 16, QLatin1Char('0')).toUpper();
    }
    // minisign prints the number with printf's %X, so an id is named the same way in its files
    // and in ours.
    while (text.size() > 1 && text.startsWith(QLatin1Char('0'))) {
        text.remove(0, 1);
    }
    return text;
}

PublicKey parsePublicKey(QByteArrayView line) {
    // Spaces around the key are allowed. Anything but 56 canonical characters decodes to empty.
    const QByteArray raw = decodeExact(line.trimmed(), kPublicBytes);
    if (raw.isEmpty()) {
        malformed("public key", QStringLiteral("the key is not 56 characters of Base64"));
    }
    if (!raw.startsWith(kEd)) {
        malformed("public key", QStringLiteral("not an Ed25519 key"));
    }
    PublicKey key;
    copyOut(key.keyId, QByteArrayView(raw).sliced(2, 8));
    copyOut(key.key, QByteArrayView(raw).sliced(10, 32));
    return key;
}

PublicKey parsePublicKeyFile(QByteArrayView contents) {
    QList<QByteArrayView> lines = splitLines(contents);
    // With two lines, the first must be an untrusted comment, whose text is not kept. A file
    // holding only the key line is accepted too.
    if (lines.size() == 2) {
        commentOf(lines[0], kUntrusted, "public key");
        lines.removeFirst();
    }
    if (lines.size() != 1) {
        malformed("public key", QStringLiteral("expected a comment line and a key line"));
    }
    return parsePublicKey(lines[0]);
}

PublicKey readPublicKeyFile(const QString& path) {
    return parseFileAt<PublicKey>(path, kMaxKeyFile, parsePublicKeyFile);
}

QByteArray publicKeyLine(const PublicKey& key) {
    // Inverse of parsePublicKey: the tag, id and key encoded as one Base64 line.
    return (QByteArray(kEd) + view(key.keyId).toByteArray() + view(key.key).toByteArray())
        .toBase64();
}

QByteArray publicKeyFile(const PublicKey& key) {
    return kUntrusted + "minisign public key " + keyIdText(key.keyId).toLatin1() + '\n' +
           publicKeyLine(key) + '\n';
}

SecretKey SecretKey::generate() {
    ready();
    KeyId id{};
    // The key id is random and does not depend on the key.
    randombytes_buf(id.data(), id.size());
    std::array<unsigned char, 32> pk{};
    std::array<unsigned char, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    SecretKey key(id, sk);
    // The local copy of the secret is zeroed once the SecretKey holds its own.
    sodium_memzero(sk.data(), sk.size());
    return key;
}

SecretKey::SecretKey(const KeyId& keyId, const std::array<unsigned char, 64>& key)
    : keyId_(keyId), key_(key) {}

SecretKey::~SecretKey() {
    sodium_memzero(key_.data(), key_.size());
}

PublicKey SecretKey::publicKey() const {
    PublicKey pk;
    pk.keyId = keyId_;
    // A libsodium secret key is the 32-byte seed followed by the 32-byte public key, so the second
    // half is copied.
    std::memcpy(pk.key.data(), key_.data() + 32, 32);
    return pk;
}

SecretKey parseSecretKeyFile(QByteArrayView contents) {
    ready();
    const QList<QByteArrayView> lines = splitLines(contents);
    if (lines.size() != 2) {
        malformed("secret key", QStringLiteral("expected a comment line and a key line"));
    }
    commentOf(lines[0], kUntrusted, "secret key");
    // The key line is trimmed, as a public key's is; the comment line must still carry its prefix.
    QByteArray raw = decodeExact(lines[1].trimmed(), kSecretBytes);
    if (raw.isEmpty()) {
        malformed("secret key", QStringLiteral("the key is not 212 characters of Base64"));
    }
    const QByteArrayView all(raw);
    const QByteArrayView kdf = all.sliced(2, 2);
    // raw holds the secret key, so every refusal from here on zeroes it before throwing.
    if (!all.startsWith(kEd) || all.sliced(4, 2) != QByteArrayView(kBlake2)) {
        sodium_memzero(raw.data(), size_t(raw.size()));
        malformed("secret key", QStringLiteral("not an Ed25519 key with a BLAKE2b checksum"));
    }
    if (kdf == QByteArrayView(kScrypt)) {
        sodium_memzero(raw.data(), size_t(raw.size()));
        throw DorvanError(
            QStringLiteral("the secret key is encrypted with a password; store it unencrypted "
                           "(minisign -C -W -s FILE) to use it here"));
    }
    // Two zero bytes mark a key stored without derivation, as secretKeyFile writes it.
    if (kdf != QByteArrayView("\0\0", 2)) {
        sodium_memzero(raw.data(), size_t(raw.size()));
        malformed("secret key", QStringLiteral("unknown key derivation"));
    }
    KeyId id{};
    std::array<unsigned char, 64> sk{};
    std::array<unsigned char, 32> stored{};
    // Six tag bytes plus 48 bytes of salt and limits put the id at 54, the key at 62 and the
    // checksum at 126.
    copyOut(id, all.sliced(54, 8));
    copyOut(sk, all.sliced(62, 64));
    copyOut(stored, all.sliced(126, 32));
    sodium_memzero(raw.data(), size_t(raw.size()));
    SecretKey key(id, sk);
    sodium_memzero(sk.data(), sk.size());

    const auto sum = secretChecksum(id, key.bytes());
    // A stored checksum of all zero bytes is not compared. Any other must equal the computed one,
    // and sodium_memcmp compares them in constant time.
    if (!sodium_is_zero(stored.data(), stored.size()) &&
        sodium_memcmp(sum.data(), stored.data(), sum.size()) != 0) {
        malformed("secret key", QStringLiteral("checksum mismatch (the file is damaged)"));
    }
    // The second half must be the public key of the first, whatever the checksum says.
    std::array<unsigned char, 32> pk{};
    std::array<unsigned char, 64> derived{};
    // Using the first 32 bytes as the seed rebuilds the public key, which must equal the stored
    // second half.
    crypto_sign_seed_keypair(pk.data(), derived.data(), key.bytes().data());
    sodium_memzero(derived.data(), derived.size());
    if (sodium_memcmp(pk.data(), key.bytes().data() + 32, pk.size()) != 0) {
        malformed("secret key", QStringLiteral("its two halves do not belong together"));
    }
    return key;
}

SecretKey readSecretKeyFile(const QString& path) {
    return parseFileAt<SecretKey>(path, kMaxKeyFile, parseSecretKeyFile);
}

QByteArray secretKeyFile(const SecretKey& key) {
    ready();
    QByteArray raw;
    // Built in the order parseSecretKeyFile reads it, 158 bytes in all.
    raw.reserve(kSecretBytes);
    raw.append(kEd);
    raw.append(QByteArrayView("\0\0", 2)); // no key derivation: not encrypted
    raw.append(kBlake2);
    raw.append(QByteArray(32 + 8 + 8, '\0')); // salt, opslimit, memlimit: unused
    raw.append(view(key.keyId()));
    raw.append(view(key.bytes()));
    raw.append(view(secretChecksum(key.keyId(), key.bytes())));
    // The returned text holds the key in Base64 and is not zeroed here; only raw is wiped.
    QByteArray text = kUntrusted + "minisign secret key, unencrypted\n" + raw.toBase64() + '\n';
    sodium_memzero(raw.data(), size_t(raw.size()));
    return text;
}

Signature parseSignature(QByteArrayView contents) {
    // The bound is checked here as well, because contents may come from memory and not through
    // readSignatureFile.
    if (contents.size() > kMaxSignatureFile) {
        malformed("signature", QStringLiteral("longer than %1 bytes").arg(kMaxSignatureFile));
    }
    const QList<QByteArrayView> lines = splitLines(contents);
    // Untrusted comment, signature, trusted comment, then the trusted comment's signature.
    if (lines.size() != 4) {
        malformed("signature", QStringLiteral("%1 lines instead of 4").arg(lines.size()));
    }
    Signature s;
    s.untrustedComment = commentOf(lines[0], kUntrusted, "signature").toByteArray();
    const QByteArray raw = decodeExact(lines[1], kSignatureBytes);
    if (raw.isEmpty()) {
        malformed("signature", QStringLiteral("the signature is not 100 characters of Base64"));
    }
    // "ED" marks a signature over the file's BLAKE2b-512 hash, and "Ed" one over the file itself.
    // Both are parsed, and verifyHashed refuses the second.
    if (raw.startsWith(kEdPrehashed)) {
        s.prehashed = true;
    } else if (raw.startsWith(kEd)) {
        s.prehashed = false;
    } else {
        malformed("signature", QStringLiteral("unknown signature algorithm"));
    }
    copyOut(s.keyId, QByteArrayView(raw).sliced(2, 8));
    copyOut(s.signature, QByteArrayView(raw).sliced(10, 64));
    // The trusted comment keeps its exact bytes, because the global signature covers them.
    s.trustedComment = commentOf(lines[2], kTrusted, "signature").toByteArray();
    // The global signature has no tag or id: just 64 bytes, written as 88 characters.
    const QByteArray global = decodeExact(lines[3], 64);
    if (global.isEmpty()) {
        malformed("signature",
                  QStringLiteral("the trusted comment's signature is not 88 characters of Base64"));
    }
    copyOut(s.globalSignature, global);
    return s;
}

Signature readSignatureFile(const QString& path) {
    return parseFileAt<Signature>(path, kMaxSignatureFile, parseSignature);
}

QByteArray signatureFile(const Signature& s) {
    checkComment(s.untrustedComment, "untrusted");
    checkComment(s.trustedComment, "trusted");
    // Written in the layout parseSignature reads back.
    const QByteArray raw = QByteArray(s.prehashed ? kEdPrehashed : kEd) +
                           view(s.keyId).toByteArray() + view(s.signature).toByteArray();
    return kUntrusted + s.untrustedComment + '\n' + raw.toBase64() + '\n' + kTrusted +
           s.trustedComment + '\n' + view(s.globalSignature).toByteArray().toBase64() + '\n';
}

Signature signFile(const SecretKey& key, const QString& path, const QByteArray& trustedComment,
                   const QByteArray& untrustedComment) {
    ready();
    checkComment(untrustedComment, "untrusted");
    checkComment(trustedComment, "trusted");
    Signature s;
    // The file is always signed through its hash, so the signature carries the prehashed tag.
    s.prehashed = true;
    s.keyId = key.keyId();
    s.untrustedComment = untrustedComment;
    s.trustedComment = trustedComment;
    s.signature = detached(key, view(hashFile(path)));
    // Must come after the line above, because the global message includes s.signature.
    s.globalSignature = detached(key, globalMessage(s));
    return s;
}

QByteArray verifyFile(const PublicKey& key, const QString& path, const Signature& s) {
    ready();
    // The cheap checks first: a file from another key or in the legacy form is not hashed.
    if (s.keyId == key.keyId && s.prehashed) {
        return verifyHashed(key, hashFile(path), path, s);
    }
    return verifyHashed(key, FileHash{}, path, s);
}

struct Prehasher::State {
    crypto_generichash_state hash;
};

// The hash state lives on the heap behind the header's pointer. update takes the pieces in order,
// and result ends the hash, so it is the last call.
Prehasher::Prehasher() : state_(std::make_unique<State>()) {
    ready();
    crypto_generichash_init(&state_->hash, nullptr, 0, 64);
}

Prehasher::~Prehasher() = default;

void Prehasher::update(QByteArrayView piece) {
    crypto_generichash_update(&state_->hash, bytes(piece), (unsigned long long)piece.size());
}

FileHash Prehasher::result() {
    FileHash hash{};
    crypto_generichash_final(&state_->hash, hash.data(), hash.size());
    return hash;
}

QByteArray verifyHashed(const PublicKey& key, const FileHash& fileHash, const QString& what,
                        const Signature& s) {
    ready();
    // The checks run in order: key id, form, file signature, then the trusted comment's signature.
    // The comment is returned only when all of them pass.
    if (s.keyId != key.keyId) {
        throw DorvanError(QStringLiteral("signed with another key (key id %1, expected %2)")
                              .arg(keyIdText(s.keyId), keyIdText(key.keyId)));
    }
    if (!s.prehashed) {
        throw DorvanError(
            QStringLiteral("legacy minisign signature (not prehashed): sign again without -l"));
    }
    // fileHash must be the BLAKE2b-512 of the whole file, as hashFile or a Prehasher gives it.
    if (!verified(s.signature, view(fileHash), key)) {
        throw DorvanError(
            QStringLiteral("bad signature: %1 is not the file that was signed").arg(what));
    }
    if (!verified(s.globalSignature, globalMessage(s), key)) {
        throw DorvanError(QStringLiteral("bad signature on the trusted comment"));
    }
    return s.trustedComment;
}

} // namespace minisign
