#pragma once
// Release signing: libsodium's plain detached Ed25519 signature over the whole archive file.
//
// Files:
//   public key  one line: the 32-byte key in standard Base64 (44 characters), then LF. That
//               line is also what the launcher's settings file holds.
//   secret key  one line: libsodium's 64-byte secret key (seed followed by the public key) in
//               standard Base64 (88 characters), then LF; created with mode 0600.
//   signature   "<archive>.sig": the 64 raw bytes of crypto_sign_detached over the archive.
// Reading a key file ignores white space around the Base64 text.

#include <QByteArray>
#include <QString>

namespace 서명키 {

// Writes a fresh pair; refuses to overwrite an existing file. Throws DorvanError.
void 만들기(const QString& 공개키파일, const QString& 비밀키파일);
// The keys' bytes from their files; throws DorvanError when a file is not a key of that kind.
QByteArray 공개키읽기(const QString& 파일);
QByteArray 비밀키읽기(const QString& 파일);
// The 64-byte signature of the file's whole content.
QByteArray 서명(const QByteArray& 비밀키, const QString& 파일);
bool 확인(const QByteArray& 공개키, const QString& 파일, const QByteArray& 서명);

} // namespace 서명키
