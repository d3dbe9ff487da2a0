#include "update/뷰어실행.h"

#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>

namespace {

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

bool 버젼이앞선다(const QString& 로컬버젼, const QString& 서버버젼) {
    return std::lexicographical_compare(로컬버젼.cbegin(), 로컬버젼.cend(), 서버버젼.cbegin(),
                                        서버버젼.cend(),
                                        [](QChar a, QChar b) { return a.unicode() < b.unicode(); });
}

bool 업데이트필요(const QString& 로컬버젼, const QString& 서버버젼, const QString& 뷰어경로) {
    if (버젼이앞선다(로컬버젼, 서버버젼)) {
        return true;
    }
    return !QFileInfo(뷰어경로).isFile();
}

quint32 실행도장(quint32 틱) {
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
    QProcess 프로세스;
    프로세스.setProgram(뷰어경로);
    프로세스.setArguments(명령줄인자(명령줄));
    프로세스.setWorkingDirectory(작업폴더);
    프로세스.setStandardInputFile(QProcess::nullDevice());
    if (!프로세스.startDetached()) {
        throw DorvanError(QFileInfo(뷰어경로).fileName() +
                          QStringLiteral("을(를) 실행할 수 없습니다: ") + 프로세스.errorString());
    }
}
