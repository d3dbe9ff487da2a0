#pragma once
// The launcher's settings file "ZUL_Dorvan.ini" beside the executable: the membership server's
// host (read once at start, never written) and the installed viewer version.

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

// Section "SERVER", key "SERVER"; the default host only when the key or the file is missing.
QString 서버호스트읽기(const QString& 실행경로);
// Section "SERVER": "TLS" 1 encrypts the membership link (missing, empty or 0: plain), "TLSPin"
// the base64 SHA-256 of the server's public key for a self-signed server (missing: the system's
// trust store and the host name decide). A "TLS" other than 0 or 1, or a pin that is not 32
// bytes in base64, throws DorvanError naming the key and the file: a typo never means plain.
struct 서버TLS설정 {
    bool 사용 = false;
    QByteArray 핀;
};
서버TLS설정 서버TLS설정읽기(const QString& 실행경로);
// Section "General", key "Ver"; "0.00.00.00" only when the key or the file is missing.
QString 로컬버젼읽기(const QString& 실행경로);
// Throws DorvanError "Unable to write to <path>" when the file cannot be written.
void 로컬버젼쓰기(const QString& 실행경로, const QString& 버젼);

// The update FTP server's account and address, section "FTP".
struct 업데이트서버설정 {
    QString 호스트;   // "Host"; the default server host when missing
    quint16 포트 = 0; // "Port"; 16021 when missing
    QString 사용자;   // "User"; required
    QString 암호;     // "Password"; required
    // Section "Update": "MaxArchiveSize", the most bytes an archive may have when the server
    // announces no size (2 GiB when missing), and "TimeLimit", the seconds a whole update may
    // take (1800 when missing), and "MaxUnpackedSize", the most bytes a release may unpack to
    // (4 GiB when missing).
    qint64 최대크기 = qint64(2) * 1024 * 1024 * 1024;
    int 제한시간초 = 30 * 60;
    qint64 최대풀크기 = qint64(4) * 1024 * 1024 * 1024;
};
inline constexpr quint16 기본업데이트포트 = 16021;

// Read where used, on every call. A missing "User" or "Password", a "Port" that is not a port
// number, or a limit that is not a positive whole number, throws DorvanError naming the key and the
// file.
업데이트서버설정 업데이트서버설정읽기(const QString& 실행경로);
// Section "Update", key "PublicKey": the minisign public key line that update archives must be
// signed with; empty when missing.
QString 업데이트공개키읽기(const QString& 실행경로);
