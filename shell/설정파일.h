#pragma once
// The launcher's settings file "ZUL_Dorvan.ini" beside the executable: the membership server's
// host (read once at start, never written) and the installed viewer version.
//
// What protects users (the membership server's host, TLS and its pin, the update server and
// account, the release key and the update's limits) is the operator's: a launcher started by
// the package's wrapper reads it from the operator's file that the wrapper names in
// DORVAN_OPERATOR_SETTINGS (/etc/dorvan/ZUL_Dorvan.ini), so a rotated key or TLS turned on
// reaches every user at their next start; the user's own file then holds only `Ver`. A portable
// launcher (no such variable) reads everything from its own file.

#include "update/업데이트작업.h"

#include <QByteArray>
#include <QString>

#ifndef DORVAN_DEFAULT_SERVER_HOST
#define DORVAN_DEFAULT_SERVER_HOST "localhost"
#endif

inline const QString 설정파일이름 = QStringLiteral("ZUL_Dorvan.ini");
inline const QString 기본서버호스트 = QStringLiteral(DORVAN_DEFAULT_SERVER_HOST);
inline const QString 기본로컬버젼 = QStringLiteral("0.00.00.00");

// Full path of the settings file in the given directory (which ends with '/').
QString 설정파일경로(const QString& 실행경로);
// The file the operator's settings are read from: the operator's file when the wrapper named
// one, else 설정파일경로(실행경로). Throws DorvanError naming the file when the named file is not
// a plain file that only root (or this user) can write: a setting that protects users is never
// taken from a file someone else could have changed.
QString 운영설정경로(const QString& 실행경로);

// Section "SERVER", key "SERVER", from the operator's settings; the default host only when the
// key or the file is missing.
QString 서버호스트읽기(const QString& 실행경로);
// Section "SERVER" of the operator's settings: "TLS" 1 encrypts the membership link (missing, empty
// or 0: plain), "TLSPin" the base64 SHA-256 of the server's public key for a self-signed server
// (missing: the system's trust store and the host name decide). A "TLS" other than 0 or 1, or a pin
// that is not 32 bytes in base64, throws DorvanError naming the key and the file: a typo never
// means plain.
struct 서버TLS설정 {
    bool 사용 = false;
    QByteArray 핀;
};
서버TLS설정 서버TLS설정읽기(const QString& 실행경로);
// Section "General", key "Ver"; "0.00.00.00" only when the key or the file is missing.
QString 로컬버젼읽기(const QString& 실행경로);
// Throws DorvanError "Unable to write to <path>" when the file cannot be written, and NotSynced
// when it holds 버젼 but its folder could not be synced (see platform/durable_file.h).
void 로컬버젼쓰기(const QString& 실행경로, const QString& 버젼);

inline constexpr quint16 기본업데이트포트 = 16021;

// Everything the update reads from the operator's settings, in the one struct the update takes (its
// other fields, which no file holds, are the caller's): section "FTP" "Host" (the default server
// host when missing), "Port" (16021), "User" and "Password" (required); section "Update"
// "PublicKey" (empty when missing: every update is refused), and the limits "MaxArchiveSize",
// "MaxUnpackedSize" and "TimeLimit" (the struct's defaults when missing). Read where used, on
// every call, so an edited file counts at the next update. A missing "User" or "Password", a
// "Port" that is not a port number, or a limit that is not a positive whole number, throws
// DorvanError naming the key and the file.
업데이트설정 업데이트설정읽기(const QString& 실행경로);
