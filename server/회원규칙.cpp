/*
 * Checks the shape of account fields against the header's limits; lengths are QString sizes,
 * counted in UTF-16 units.
 */
#include "server/회원규칙.h"

namespace 회원규칙 {

namespace {

bool 제어문자있음(const QString& text) {
    // Control, format, line-separator and paragraph-separator characters count; ordinary spaces
    // inside the text do not.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            return true;
        }
    }
    return false;
}

} // namespace

bool 아이디가능(const QString& 아이디) {
    if (아이디.size() < kMinIdLength || 아이디.size() > kMaxIdLength) {
        return false;
    }
    if (아이디.contains(QLatin1Char('=')) || 제어문자있음(아이디)) {
        return false;
    }
    return !아이디.front().isSpace() && !아이디.back().isSpace();
}

bool 암호가능(const QString& 암호) {
    return 암호.size() >= kMinPasswordLength && 암호.size() <= kMaxPasswordLength;
}

bool 전화번호가능(const QString& 전화번호) {
    if (전화번호.size() < 10 || 전화번호.size() > kMaxPhoneLength || 제어문자있음(전화번호)) {
        return false;
    }
    // The minimum length of 10 guarantees that index 3, the fourth character, exists.
    return 전화번호.startsWith(QLatin1String("01")) && 전화번호[3] != QLatin1Char('1');
}

bool 추천인이름가능(const QString& 이름) {
    return 아이디가능(이름);
}

} // namespace 회원규칙
