/*
 * Decides from the recorded and announced versions whether the launcher fetches a release, refuses
 * it with a logged reason, or starts the installed viewer, and then builds the viewer's command
 * line and starts it. 업데이트판단하기 asks 업데이트필요 first and looks at the server's version only when an
 * update is needed, checking it in a fixed order: empty, unbindable, then numerically older. 뷰어띄우기
 * joins the trimmed ID and password with the launch stamp, makes the file executable after a fresh
 * install, and starts the viewer detached in the launcher's folder.
 */
#include "update/뷰어실행.h"

#include "link/압축파일명.h"
#include "platform/daily_log.h"
#include "platform/error.h"
#include "platform/program_start.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Trims each end one code unit at a time, treating every code of 32 or below as blank, and keeps
// the inner characters as they are. For example, "\t ab c\n" becomes "ab c", and an all-blank text
// becomes empty.
QString 제어문자다듬기(const QString& 글) {
    qsizetype 처음 = 0;
    qsizetype 끝 = 글.size();
    while (처음 < 끝 && 글.at(처음).unicode() <= 32) {
        ++처음;
    }
    while (끝 > 처음 && 글.at(끝 - 1).unicode() <= 32) {
        --끝;
    }
    return 글.mid(처음, 끝 - 처음);
}

} // namespace

bool 업데이트필요(const QString& 로컬버젼, const QString& 서버버젼, const QString& 뷰어경로) {
    if (버젼이앞선다(로컬버젼, 서버버젼)) {
        return true;
    }
    return !QFileInfo(뷰어경로).isFile();
}

업데이트판단 업데이트판단하기(const QString& 실행경로, const QString& 로컬버젼,
                              const QString& 서버버젼) {
    // Returning here means a malformed or older server version is neither checked nor logged when
    // no update is needed.
    if (!업데이트필요(로컬버젼, 서버버젼, 실행경로 + 뷰어파일이름)) {
        return 업데이트판단::실행;
    }
    QString 이유;
    업데이트판단 판단 = 업데이트판단::받기;
    // The order matters: an empty version is reported before 버젼문제 sees it, and 버젼숫자비교 only runs on
    // a version that 버젼문제 accepted.
    if (서버버젼.isEmpty()) {
        판단 = 업데이트판단::버젼없음;
        이유 = QStringLiteral("update refused: the server announced no version (the recorded "
                              "version is %1)")
                   .arg(보일이름(로컬버젼));
    } else if (const QString 문제 = 버젼문제(서버버젼); !문제.isEmpty()) {
        판단 = 업데이트판단::잘못된버젼;
        이유 = QStringLiteral("update to version \"%1\" refused: %2").arg(보일이름(서버버젼), 문제);
    } else if (버젼숫자비교(서버버젼, 로컬버젼) < 0) {
        // The installed viewer is the recorded release, newer than the one offered: the user
        // keeps working with it rather than being left with none until the server changes.
        const bool 뷰어있음 = QFileInfo(실행경로 + 뷰어파일이름).isFile();
        판단 = 뷰어있음 ? 업데이트판단::이전버젼 : 업데이트판단::뷰어없는이전버젼;
        이유 = QStringLiteral("update to version \"%1\" refused: the recorded version is %2; %3")
                   .arg(보일이름(서버버젼), 보일이름(로컬버젼),
                        뷰어있음 ? QStringLiteral("the installed viewer starts")
                                 : QStringLiteral("no viewer is installed"));
    }
    // Only refusals are logged; 받기 leaves 이유 empty.
    if (판단 != 업데이트판단::받기) {
        appendDailyLog(실행경로, QStringLiteral("Update"), 이유);
    }
    return 판단;
}

quint32 실행도장(quint32 틱) {
    // Unsigned addition wraps modulo 2^32, so 0xFFFFFFFF + 15000 gives 14999.
    return 틱 + 15000u;
}

QString 뷰어명령줄(const QString& 아이디, const QString& 암호, quint32 틱) {
    return 제어문자다듬기(아이디) + QLatin1Char(' ') + 제어문자다듬기(암호) + QLatin1Char(' ') +
           QString::number(실행도장(틱));
}

QStringList 명령줄인자(const QString& 명령줄) {
    return 명령줄.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void 실행권한주기(const QString& 뷰어경로) {
    QFile 파일(뷰어경로);
    if (!파일.exists()) {
        return;
    }
    QFileDevice::Permissions 권한 = 파일.permissions();
    // Group and others gain execute only where they may already read. For example, mode 0644
    // becomes 0755 and mode 0600 becomes 0700.
    권한 |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (권한 & QFileDevice::ReadGroup) {
        권한 |= QFileDevice::ExeGroup;
    }
    if (권한 & QFileDevice::ReadOther) {
        권한 |= QFileDevice::ExeOther;
    }
    if (!파일.setPermissions(권한)) {
        throw DorvanError(뷰어경로 + QStringLiteral(": ") + 파일.errorString());
    }
}

void 뷰어시작(const QString& 뷰어경로, const QString& 명령줄, const QString& 작업폴더) {
    try {
        startProgramDetached(뷰어경로, 명령줄, 작업폴더);
    } catch (const DorvanError& e) {
        throw DorvanError(QFileInfo(뷰어경로).fileName() +
                          QStringLiteral("을(를) 실행할 수 없습니다: ") + e.message());
    }
}

void 뷰어띄우기(const QString& 실행경로, const QString& 아이디, const QString& 암호, quint32 틱,
                bool 새로설치됨) {
    const QString 뷰어 = 실행경로 + 뷰어파일이름;
    if (새로설치됨) {
        실행권한주기(뷰어);
    }
    뷰어시작(뷰어, 뷰어명령줄(아이디, 암호, 틱), 실행경로);
}
