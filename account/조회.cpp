/*
 * Each query sends its code with an empty body and waits once for the reply. A missing reply
 * becomes nullopt.
 */
#include "account/조회.h"

#include "account/날짜변환.h"
#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"

std::optional<버젼정보> 버젼조회(T통신쓰레드* 쓰레드) {
    요청보내기(코드_버젼, QString(), 쓰레드);
    const std::unique_ptr<TStringStream> 응답 = 응답받기(코드_버젼, 쓰레드, true);
    if (!응답) {
        return std::nullopt;
    }
    NameValueList 목록;
    목록.setText(본문텍스트(*응답));
    // The reply's key 파일명 fills the field 압축파일명.
    return 버젼정보{목록.value(QStringLiteral("버젼")), 목록.value(QStringLiteral("파일명"))};
}

std::optional<QDateTime> 서버날짜조회(T통신쓰레드* 쓰레드) {
    요청보내기(코드_서버날짜, QString(), 쓰레드);
    const std::unique_ptr<TStringStream> 응답 = 응답받기(코드_서버날짜, 쓰레드, true);
    if (!응답) {
        return std::nullopt;
    }
    return iso8601ToUtc(본문텍스트(*응답));
}
