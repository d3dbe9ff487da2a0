// The version and server-date queries of the data module. Each sends once and waits once.

#include "account/날짜변환.h"
#include "app/로그인_데이타모듈.h"
#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"

QString TLDM::버젼확인() {
    요청보내기(코드_버젼, QString(), 통신쓰레드);
    const std::unique_ptr<TStringStream> 응답 = 응답받기(코드_버젼, 통신쓰레드, true);
    if (!응답) {
        return {};
    }
    NameValueList 목록;
    목록.setText(본문텍스트(*응답));
    서버버젼 = 목록.value(QStringLiteral("버젼"));
    서버파일명 = 목록.value(QStringLiteral("파일명"));
    return 서버버젼;
}

QDateTime TLDM::오늘날짜() {
    요청보내기(코드_서버날짜, QString(), 통신쓰레드);
    const std::unique_ptr<TStringStream> 응답 = 응답받기(코드_서버날짜, 통신쓰레드, true);
    if (!응답) {
        // No answer: the computer's own clock, in local time.
        return QDateTime::currentDateTime();
    }
    return iso8601ToUtc(본문텍스트(*응답));
}
