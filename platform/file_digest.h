#pragma once
// SHA-256 digests, of bytes as they stream past and of whole files, for checks that must read
// every byte of a file someone else holds open (the release delta's kept and built files).

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// The SHA-256 of the bytes added, in order. OpenSSL's, opened on first use.
class Sha256 {
public:
    // Throws DorvanError when OpenSSL cannot be loaded or the digest cannot start.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The digest (lower-case hex) of everything added; nothing may be added after.
    QByteArray hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The SHA-256 (lower-case hex) of the whole file open at fd, read from its first byte whatever
// the descriptor's offset, which is left as it was. Throws DorvanError when it cannot be read.
QByteArray fileSha256Hex(int fd);
