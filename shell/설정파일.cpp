/*
 * Reads and writes the launcher's settings through ProfileFile, choosing for each key which file
 * it comes from: the user's own file beside the executable holds the installed version, while
 * host, TLS and update settings come from the operator's file whenever the environment variable
 * names one. Missing keys fall back to built-in or struct defaults, but a value that is present
 * and malformed, or an operator file that cannot be read or fails the ownership check, throws
 * DorvanError naming the file. A private sentinel lets the readers tell a missing key from an
 * empty one. Each function builds its own ProfileFile and keeps no state between calls.
 */
#include "shell/설정파일.h"

#include "platform/error.h"
#include "platform/own_folder.h"
#include "platform/profile_file.h"

#include <QFileInfo>
#include <limits>

// Plain concatenation: the directory must already end with its separator, so "/opt/app/" gives
// "/opt/app/ZUL_Dorvan.ini".
QString 설정파일경로(const QString& 실행경로) {
    return 실행경로 + 설정파일이름;
}

QString 운영설정경로(const QString& 실행경로) {
    // An unset variable and one set to an empty string both lead to the user's own file.
    const QString 운영자 = qEnvironmentVariable("DORVAN_OPERATOR_SETTINGS");
    if (운영자.isEmpty()) {
        return 설정파일경로(실행경로);
    }
    const QFileInfo 정보(운영자);
    // A packaged launcher takes its server, pin and release key from here alone. Read as a
    // missing file, an unreadable one would give the built-in defaults (a plain link), so it
    // stops the start as a writable one does.
    if (!정보.isAbsolute() || !정보.exists() || !정보.isReadable()) {
        throw DorvanError(
            QStringLiteral("운영자 설정 파일 %1을(를) 읽을 수 없습니다.").arg(운영자));
    }
    // Reached only for a file that exists and can be read; it throws when
    // onlyAdministratorOrThisUserMayChange refuses the file.
    if (!정보.isAbsolute() || !onlyAdministratorOrThisUserMayChange(운영자)) {
        throw DorvanError(QStringLiteral("운영자 설정 파일 %1은(는) root만 쓸 수 있는 파일이어야 "
                                         "합니다.")
                              .arg(운영자));
    }
    return 운영자;
}

QString 서버호스트읽기(const QString& 실행경로) {
    return ProfileFile(운영설정경로(실행경로))
        .readString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), 기본서버호스트);
}

// Always the user's own file, even when an operator file is named: Ver is the one key kept there.
QString 로컬버젼읽기(const QString& 실행경로) {
    return ProfileFile(설정파일경로(실행경로))
        .readString(QStringLiteral("General"), QStringLiteral("Ver"), 기본로컬버젼);
}

// Writes only the user's own file, never the operator's; whatever writeString throws reaches the
// caller unchanged.
void 로컬버젼쓰기(const QString& 실행경로, const QString& 버젼) {
    ProfileFile(설정파일경로(실행경로))
        .writeString(QStringLiteral("General"), QStringLiteral("Ver"), 버젼);
}

namespace {

// Stands for "no such key": no settings file can hold this as a value.
const QString 없음 = QStringLiteral("\x01<none>");

QString 필수값(const ProfileFile& 파일, const QString& 경로, const QString& 구역,
               const QString& 키) {
    const QString 값 = 파일.readString(구역, 키, 없음);
    // Only an absent key equals the sentinel; an empty value passes and is returned as it is.
    if (값 == 없음) {
        throw DorvanError(
            QStringLiteral("설정 파일 %1에 [%2] %3 값이 없습니다.").arg(경로, 구역, 키));
    }
    return 값;
}

// A whole number from 1 to 최댓값 in section "Update", or 기본값 when the key is missing.
qint64 양수값(const ProfileFile& 파일, const QString& 경로, const QString& 키, qint64 기본값,
              qint64 최댓값 = std::numeric_limits<qint64>::max()) {
    const QString 글 = 파일.readString(QStringLiteral("Update"), 키, 없음);
    if (글 == 없음) {
        // The default is returned unchecked, without the range test below.
        return 기본값;
    }
    bool 숫자 = false;
    // Surrounding spaces are trimmed, so " 600 " gives 600, while "0", "-5", "12MB" or a TimeLimit
    // of 86401 throw.
    const qint64 값 = 글.trimmed().toLongLong(&숫자);
    if (!숫자 || 값 <= 0 || 값 > 최댓값) {
        throw DorvanError(QStringLiteral("설정 파일 %1의 [Update] %2 값이 올바르지 않습니다: %3")
                              .arg(경로, 키, 글));
    }
    return 값;
}

} // namespace

업데이트설정 업데이트설정읽기(const QString& 실행경로) {
    const QString 경로 = 운영설정경로(실행경로);
    const ProfileFile 파일(경로);
    const QString 구역 = QStringLiteral("FTP");
    업데이트설정 설정;
    설정.실행경로 = 실행경로;
    설정.호스트 = 파일.readString(구역, QStringLiteral("Host"), 기본서버호스트);
    // The sentinel is the default here too, so a Port that is present but empty is parsed and
    // throws instead of taking 16021.
    const QString 포트 = 파일.readString(구역, QStringLiteral("Port"), 없음);
    if (포트 == 없음) {
        설정.포트 = 기본업데이트포트;
    } else {
        bool 숫자 = false;
        const uint 값 = 포트.trimmed().toUInt(&숫자);
        // "16021" passes; "0", "70000" or "ftp" throw.
        if (!숫자 || 값 == 0 || 값 > 65535) {
            throw DorvanError(QStringLiteral("설정 파일 %1의 [FTP] Port 값이 올바르지 않습니다: %2")
                                  .arg(경로, 포트));
        }
        설정.포트 = quint16(값);
    }
    설정.사용자 = 필수값(파일, 경로, 구역, QStringLiteral("User"));
    설정.암호 = 필수값(파일, 경로, 구역, QStringLiteral("Password"));
    설정.공개키 =
        파일.readString(QStringLiteral("Update"), QStringLiteral("PublicKey"), QString()).trimmed();
    // The struct's own values serve as the defaults, so a limit the file leaves out keeps them.
    설정.최대크기 = 양수값(파일, 경로, QStringLiteral("MaxArchiveSize"), 설정.최대크기);
    설정.최대풀크기 = 양수값(파일, 경로, QStringLiteral("MaxUnpackedSize"), 설정.최대풀크기);
    // Capped at 86400 seconds, so the narrowing to int cannot overflow.
    설정.제한시간초 = int(양수값(파일, 경로, QStringLiteral("TimeLimit"), 설정.제한시간초, 86400));
    return 설정;
}

서버TLS설정 서버TLS설정읽기(const QString& 실행경로) {
    const QString 경로 = 운영설정경로(실행경로);
    const ProfileFile 파일(경로);
    const QString 구역 = QStringLiteral("SERVER");
    const QString 켜기 = 파일.readString(구역, QStringLiteral("TLS"), QString()).trimmed();
    서버TLS설정 설정;
    // Trimmed first, so " 1 " turns TLS on; anything else but empty or "0", such as "yes", throws
    // below.
    if (켜기.isEmpty() || 켜기 == QLatin1String("0")) {
        return 설정;
    }
    if (켜기 != QLatin1String("1")) {
        throw DorvanError(QStringLiteral("설정 파일 %1의 [SERVER] TLS 값이 올바르지 않습니다: %2")
                              .arg(경로, 켜기));
    }
    설정.사용 = true;
    const QString 핀 = 파일.readString(구역, QStringLiteral("TLSPin"), QString()).trimmed();
    // An empty or missing pin leaves 핀 empty.
    if (!핀.isEmpty()) {
        const auto 풀이 =
            QByteArray::fromBase64Encoding(핀.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!풀이 || 풀이.decoded.size() != 32) {
            throw DorvanError(
                QStringLiteral("설정 파일 %1의 [SERVER] TLSPin 값이 올바르지 않습니다: %2")
                    .arg(경로, 핀));
        }
        // Compared in the form the client computes it, whatever the file's padding was.
        설정.핀 = 풀이.decoded.toBase64();
    }
    return 설정;
}
