#pragma once
// minisign's key and signature files, read, written, signed and verified over libsodium, so
// that the minisign tool and our own programs are interchangeable on either side.
//
// Formats (all Base64 is standard, padded, and must be exactly the length shown):
//   public key   "untrusted comment: <text>" LF, then the key line: Base64 of "Ed", the 8-byte
//                key id and the 32-byte Ed25519 public key (56 characters, starting "RW").
//   secret key   "untrusted comment: <text>" LF, then Base64 (212 characters) of
//                "Ed", KDF algorithm (two zero bytes: not encrypted), "B2", 32-byte salt,
//                8-byte opslimit, 8-byte memlimit, key id, 64-byte secret key, and the
//                BLAKE2b-256 checksum of "Ed" || key id || secret key.
//   signature    "untrusted comment: <text>" LF, Base64 (100 characters) of "ED" (Ed25519 over
//                the file's BLAKE2b-512 hash) or "Ed" (legacy: over the file itself), key id and
//                the 64-byte signature, LF, "trusted comment: <text>" LF, Base64 (88 characters)
//                of the signature over the 64 signature bytes followed by the trusted comment.
// Lines end in LF; a CR before it and empty lines at the end are tolerated. A file is at most
// a few kilobytes: anything longer is refused before it is parsed.
//
// Every function throws DorvanError with a reason meant for a person.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>

namespace minisign {

using KeyId = std::array<unsigned char, 8>;
using Signature64 = std::array<unsigned char, 64>;

// The key id as minisign prints it: the eight bytes read as a little-endian number, in
// upper-case hex without leading zeros ("30630745B687155F", "6A0745B687155F").
QString keyIdText(const KeyId& id);

struct PublicKey {
    KeyId keyId{};
    std::array<unsigned char, 32> key{};
};

// The bare key line ("RW…"); blanks around it are ignored.
PublicKey parsePublicKey(QByteArrayView line);
// A public key file: an optional "untrusted comment:" line, then the key line.
PublicKey parsePublicKeyFile(QByteArrayView contents);
PublicKey readPublicKeyFile(const QString& path);
// The key line, without a line feed.
QByteArray publicKeyLine(const PublicKey& key);
// The file as `minisign -G` writes it: "untrusted comment: minisign public key <id>", the line.
QByteArray publicKeyFile(const PublicKey& key);

// An Ed25519 secret key with its key id; its bytes are wiped when it goes.
class SecretKey {
public:
    // A fresh pair with a random key id.
    static SecretKey generate();
    SecretKey(const KeyId& keyId, const std::array<unsigned char, 64>& key);
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();

    const KeyId& keyId() const { return keyId_; }
    // libsodium's 64-byte form: the seed, then the public key.
    const std::array<unsigned char, 64>& bytes() const { return key_; }
    PublicKey publicKey() const;

private:
    KeyId keyId_{};
    std::array<unsigned char, 64> key_{};
};

// An unencrypted secret key file (`minisign -G -W`). An encrypted one is refused with a
// reason that says how to remove its password. The checksum may be all zeros, as minisign 0.11
// writes it for an unencrypted key; the key's two halves must belong together either way.
SecretKey parseSecretKeyFile(QByteArrayView contents);
SecretKey readSecretKeyFile(const QString& path);
// The unencrypted file, checksum included. The caller wipes the result once it is written.
QByteArray secretKeyFile(const SecretKey& key);

// The most a signature file may hold; a longer one is refused before it is parsed (and a
// download of one stops here).
inline constexpr qsizetype kMaxSignatureFile = 16384;

struct Signature {
    // "ED": over the file's BLAKE2b-512 hash; false for the legacy "Ed".
    bool prehashed = true;
    KeyId keyId{};
    Signature64 signature{};
    QByteArray untrustedComment; // without "untrusted comment: "
    QByteArray trustedComment;   // without "trusted comment: "; exactly the bytes signed
    Signature64 globalSignature{};
};

Signature parseSignature(QByteArrayView contents);
Signature readSignatureFile(const QString& path);
QByteArray signatureFile(const Signature& signature);

// Signs the file at path in the prehashed form, reading it in pieces. A comment must not hold
// a line break.
Signature signFile(const SecretKey& key, const QString& path, const QByteArray& trustedComment,
                   const QByteArray& untrustedComment);

// Checks, in this order: the key id, the form (the legacy form is refused: it would need the
// whole file in memory), the signature over the file, the signature over the trusted comment.
// Returns the trusted comment.
QByteArray verifyFile(const PublicKey& key, const QString& path, const Signature& signature);

// The BLAKE2b-512 hash that prehashed signatures cover, taken piece by piece (for one, while a
// download writes the file), so that the file need not be read again to be checked.
using FileHash = std::array<unsigned char, 64>;
class Prehasher {
public:
    Prehasher();
    ~Prehasher();
    Prehasher(const Prehasher&) = delete;
    Prehasher& operator=(const Prehasher&) = delete;
    void update(QByteArrayView piece);
    FileHash result();

private:
    struct State;
    std::unique_ptr<State> state_;
};
// A Prehasher that hashes on a thread of its own, so that whoever feeds it (a download's write
// callback) only copies each piece and goes on receiving. Pieces wait in a few blocks of
// kBlockBytes; when all are full, update() waits for the hash to free one. Not thread-safe
// itself: one thread feeds it and takes the result.
class BackgroundPrehasher {
public:
    // A quarter of a MiB a hand-off is a few hundred hand-offs for a 100 MB file, nothing
    // against the hash; the blocks are what the update holds in memory while it fetches.
    static constexpr qsizetype kBlockBytes = 256 * 1024;
    static constexpr int kBlocks = 4;

    BackgroundPrehasher();
    // Stops the thread; pieces not hashed yet are dropped.
    ~BackgroundPrehasher();
    BackgroundPrehasher(const BackgroundPrehasher&) = delete;
    BackgroundPrehasher& operator=(const BackgroundPrehasher&) = delete;
    void update(QByteArrayView piece);
    // The hash of every piece given, once they are all hashed. Once only: the thread is gone
    // afterwards.
    FileHash result();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// verifyFile for a file whose hash was taken already; `what` names it in errors.
QByteArray verifyHashed(const PublicKey& key, const FileHash& fileHash, const QString& what,
                        const Signature& signature);

} // namespace minisign
