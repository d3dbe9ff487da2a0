/*
 * Every function opens the settings file afresh through ProfileFile, so nothing is cached.
 */
#include "app/설정파일.h"

#include "platform/profile_file.h"

QString 설정파일경로(const QString& 실행경로) {
    // This is plain concatenation, so a directory without a trailing '/' merges with the file
    // name.
    return 실행경로 + 설정파일이름;
}

QString 서버호스트읽기(const QString& 실행경로) {
    return ProfileFile(설정파일경로(실행경로))
        .readString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), 기본서버호스트);
}

QString 로컬버젼읽기(const QString& 실행경로) {
    return ProfileFile(설정파일경로(실행경로))
        .readString(QStringLiteral("General"), QStringLiteral("Ver"), 기본로컬버젼);
}

void 로컬버젼쓰기(const QString& 실행경로, const QString& 버젼) {
    ProfileFile(설정파일경로(실행경로))
        .writeString(QStringLiteral("General"), QStringLiteral("Ver"), 버젼);
}
