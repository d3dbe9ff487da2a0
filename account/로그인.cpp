#include "account/로그인.h"

#include "account/기계정보.h"
#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "platform/dialogs.h"
#include "platform/error.h"

#include <QRegularExpression>
#include <QThread>
#include <optional>

namespace {

constexpr int kMaxAttempts = 4;
constexpr int kPauseBetweenAttemptsMs = 100;
constexpr int kRefusalBoxMs = 5000;

const QString 로그인캡션 = QStringLiteral("로그인");
const QString 읽을수없는응답 = QStringLiteral("서버의 응답을 읽을 수 없습니다.");

// A boolean text: a number (anything but zero is true) or True/False in any letter case.
std::optional<bool> booleanText(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (number.match(text).hasMatch()) {
        return text.trimmed().toDouble() != 0.0;
    }
    if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return std::nullopt;
}

} // namespace

bool 로그인요청(T통신쓰레드* 쓰레드, const QString& 아이디, const QString& 암호) {
    NameValueList 목록;
    std::unique_ptr<TStringStream> 응답;
    try {
        int 시도 = 0;
        for (;;) {
            목록.clear();
            목록.setValue(QStringLiteral("아이디"), 아이디);
            목록.setValue(QStringLiteral("암호"), 암호);
            목록.setValue(QStringLiteral("내부아이피"), 내부아이피얻기());
            목록.setValue(QStringLiteral("컴퓨터이름"), 컴퓨터이름얻기());
            목록.setValue(QStringLiteral("컴퓨터시리얼"),
                          시리얼텍스트(볼륨시리얼얻기(QStringLiteral("C:\\"))));
            목록.setValue(QStringLiteral("사용중"), QStringLiteral("1"));
            목록.setValue(QStringLiteral("게임종류"), QStringLiteral("로그인"));
            요청보내기(코드_로그인, 목록.text(), 쓰레드);
            응답 = 응답받기(코드_로그인, 쓰레드, true);
            if (++시도 >= kMaxAttempts || 응답) {
                break;
            }
            QThread::msleep(kPauseBetweenAttemptsMs);
        }
        if (!응답) {
            return false;
        }
        목록.setText(본문텍스트(*응답));
        응답.reset();

        // From here on a reply has been read. One that does not say clearly whether the
        // account is blocked (including a body that failed to decompress) is not a success,
        // and neither is any error while reading it.
        const std::optional<bool> 블럭 = booleanText(목록.value(QStringLiteral("블럭")));
        if (!블럭) {
            dialogs().plainBox(읽을수없는응답);
            return false;
        }
        const QString 결과 = 목록.value(QStringLiteral("결과"));
        if (*블럭 || 결과 != QStringLiteral("성공")) {
            dialogs().selfClosingBox(결과, 로그인캡션, kRefusalBoxMs);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        dialogs().plainBox(errorText(e));
    } catch (...) {
        dialogs().plainBox(QString());
    }
    return false;
}
