#pragma once
// Release signing in minisign's formats, so that operators can use the minisign tool and
// dorvan-admin interchangeably: the public key file as `minisign -G` writes it, the secret key
// unencrypted as `minisign -G -W` writes it, and "<archive>.minisig" beside each archive with
// the trusted comment "version=<V> file=<archive's name>" that the launcher insists on.

#include <QByteArray>
#include <QString>

namespace minisign {
struct PublicKey;
}

namespace 서명키 {

// Writes a fresh pair (secret key mode 0600); refuses to overwrite an existing file. Returns
// the public key line, the one the launcher's settings file holds. Throws DorvanError.
QByteArray 만들기(const QString& 공개키파일, const QString& 비밀키파일);

// The trusted comment a release carries: "version=<버젼> file=<압축파일명>" in UTF-8.
QByteArray 릴리스주석(const QString& 버젼, const QString& 압축파일명);

// Signs the archive for 버젼 under its own file name and writes "<압축파일>.minisig" (replacing
// one that is there). Returns the signature file's path.
QString 서명하기(const QString& 비밀키파일, const QString& 압축파일, const QString& 버젼);

// Checks "<압축파일>.minisig" with the public key file (a minisign public key file or the bare
// key line); with a 버젼 also that the release comment is the one for it. Returns the trusted
// comment. Throws DorvanError with the reason.
QByteArray 확인(const QString& 공개키파일, const QString& 압축파일, const QString& 버젼 = {});
// Checks "<파일>.minisig" with the key; with a 주석 also that the trusted comment is exactly it.
// Returns the trusted comment. Throws DorvanError with the reason.
QByteArray 확인(const minisign::PublicKey& 공개키, const QString& 파일, const QByteArray& 주석);

// Puts the archive and its signature into 디렉터리 under the archive's own name, so that no
// reader ever sees a half-written file under either name or an archive without its signature.
// The copy is what gets signed. Returns the archive's path in 디렉터리.
QString 게시(const QString& 비밀키파일, const QString& 압축파일, const QString& 버젼,
             const QString& 디렉터리);
// The same for any file (a release delta): 원본 goes into 디렉터리 as 이름, signed with the
// trusted comment 주석, its signature first. Returns its path in 디렉터리.
QString 파일게시(const QString& 비밀키파일, const QString& 원본, const QString& 이름,
                 const QByteArray& 주석, const QString& 디렉터리);

} // namespace 서명키
