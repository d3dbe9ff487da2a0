#pragma once
// The launcher's settings file "ZUL_Dorvan.ini" beside the executable: the membership server's
// host (read once at start, never written) and the installed viewer version.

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
// Section "General", key "Ver"; "0.00.00.00" only when the key or the file is missing.
QString 로컬버젼읽기(const QString& 실행경로);
// Throws DorvanError "Unable to write to <path>" when the file cannot be written.
void 로컬버젼쓰기(const QString& 실행경로, const QString& 버젼);
