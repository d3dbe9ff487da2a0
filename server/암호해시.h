#pragma once
// Argon2id password hashes through libsodium. Hashing is deliberately slow (tens of ms and
// 19 MiB each), so callers run it on the server's bounded worker pool only.

#include <QByteArray>
#include <QString>
#include <cstddef>

struct 해시비용 {
    // At least 2 passes and 19 MiB: the floor below which a stolen table is cheap to attack.
    unsigned long long 반복 = 2;
    std::size_t 메모리 = std::size_t(19) * 1024 * 1024;
};

namespace 암호해시 {

// libsodium's one-time set-up; safe to call from any thread, any number of times.
void 준비();

// The "$argon2id$..." text of a fresh hash with a random salt. Throws DorvanError when
// libsodium cannot get the memory.
QByteArray 만들기(const QString& 암호, const 해시비용& 비용);
// True when the password matches. A malformed stored hash is simply no match.
bool 확인(const QByteArray& 해시, const QString& 암호);
// True when the stored hash was made with other parameters than 비용 (or another algorithm),
// so a successful login should store a fresh one.
bool 다시만들어야(const QByteArray& 해시, const 해시비용& 비용);

} // namespace 암호해시
