/*
 * Hashes and checks passwords as libsodium Argon2id strings, initialising libsodium once first and
 * wiping each password's UTF-8 copy when the call ends.
 */
#include "server/암호해시.h"

#include "platform/error.h"

#include <mutex>
#include <sodium.h>

namespace 암호해시 {

namespace {

// The password's UTF-8 bytes, wiped when the holder goes away.
struct 비밀바이트 {
    QByteArray bytes;
    explicit 비밀바이트(const QString& text) : bytes(text.toUtf8()) {}
    ~비밀바이트() {
        if (!bytes.isEmpty()) {
            sodium_memzero(bytes.data(), size_t(bytes.size()));
        }
    }
};

} // namespace

void 준비() {
    static std::once_flag once;
    // If sodium_init fails, the throw leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw DorvanError(QStringLiteral("libsodium could not be initialised"));
        }
    });
}

QByteArray 만들기(const QString& 암호, const 해시비용& 비용) {
    준비();
    비밀바이트 암호바이트(암호);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, 암호바이트.bytes.constData(),
                              (unsigned long long)암호바이트.bytes.size(), 비용.반복, 비용.메모리,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw DorvanError(QStringLiteral("password hashing ran out of memory"));
    }
    return QByteArray(out);
}

bool 확인(const QByteArray& 해시, const QString& 암호) {
    준비();
    // An empty or overlong stored value counts as a wrong password before libsodium parses it.
    if (해시.isEmpty() || 해시.size() >= qsizetype(crypto_pwhash_STRBYTES)) {
        return false;
    }
    비밀바이트 암호바이트(암호);
    // crypto_pwhash_str_verify wants a NUL-terminated text; QByteArray always has one.
    return crypto_pwhash_str_verify(해시.constData(), 암호바이트.bytes.constData(),
                                    (unsigned long long)암호바이트.bytes.size()) == 0;
}

bool 다시만들어야(const QByteArray& 해시, const 해시비용& 비용) {
    준비();
    // Nonzero also covers a hash libsodium cannot parse, so that one gets rebuilt too.
    return crypto_pwhash_str_needs_rehash(해시.constData(), 비용.반복, 비용.메모리) != 0;
}

} // namespace 암호해시
