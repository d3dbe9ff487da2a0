#pragma once
// What an account may look like, and the texts the server sends under "결과". The launcher shows
// these texts as they are; the sign-up window moves the focus to the ID field when a text
// contains "아이디" and to the recommender field when it contains "추천인", so each text below
// names exactly the field that is at fault and no other.

#include <QString>

namespace 회원규칙 {

inline constexpr qsizetype kMaxIdLength = 32;
inline constexpr qsizetype kMinIdLength = 1;
inline constexpr qsizetype kMinPasswordLength = 6;
// Long enough for any real password, short enough that hashing cost stays predictable.
inline constexpr qsizetype kMaxPasswordLength = 128;
inline constexpr qsizetype kMaxPhoneLength = 32;
// Machine identity values and recommender names are stored cut to this length.
inline constexpr qsizetype kMaxRecordedLength = 64;

// Not empty, at most kMaxIdLength characters, no control characters, no "=" (it would break the
// name=value body), no white space at either end (the login sends the ID untrimmed, so such an
// ID could never be typed back reliably).
bool 아이디가능(const QString& 아이디);
bool 암호가능(const QString& 암호);
// The launcher's own rule: at least 10 characters, the first two "01", the fourth not "1";
// beyond that only a length cap and no control characters, since the value is stored.
bool 전화번호가능(const QString& 전화번호);
// A recommender name that dorvan-admin may register: the same shape as an ID.
bool 추천인이름가능(const QString& 이름);

} // namespace 회원규칙

namespace 결과문 {

inline const QString 성공 = QStringLiteral("성공");

// Login. Unknown ID and wrong password share one text so that the reply does not tell which
// IDs exist.
inline const QString 로그인실패 = QStringLiteral("아이디 또는 암호가 맞지 않습니다.");
inline const QString 블럭됨 =
    QStringLiteral("이용이 정지된 계정입니다. 운영자에게 문의해 주십시오.");
// %1: minutes until the lock ends.
inline const QString 잠김 = QStringLiteral(
    "로그인에 여러 번 실패하여 잠시 로그인할 수 없습니다. %1분 후에 다시 시도해 주십시오.");

// Sign-up.
inline const QString 아이디형식 = QStringLiteral(
    "사용할 수 없는 아이디입니다. 1~32자로, 앞뒤 공백이나 '=' 없이 입력해 주십시오.");
inline const QString 아이디중복 = QStringLiteral("이미 사용 중인 아이디입니다.");
inline const QString 암호형식 = QStringLiteral("암호는 6자 이상 128자 이하로 입력해 주십시오.");
inline const QString 전화번호형식 = QStringLiteral("핸드폰 전화번호를 정확하게 입력해 주십시오.");
inline const QString 추천인없음 = QStringLiteral("추천인을 입력해 주십시오.");
inline const QString 추천인모름 = QStringLiteral("등록되지 않은 추천인입니다.");
inline const QString 가입제한 =
    QStringLiteral("가입 요청이 너무 잦습니다. 잠시 후 다시 시도해 주십시오.");

// Any request.
inline const QString 혼잡 = QStringLiteral("서버가 혼잡합니다. 잠시 후 다시 시도해 주십시오.");
inline const QString 서버오류 =
    QStringLiteral("서버 오류로 처리하지 못했습니다. 잠시 후 다시 시도해 주십시오.");
inline const QString 읽을수없음 = QStringLiteral("요청을 읽을 수 없습니다.");
inline const QString 모르는요청 = QStringLiteral("알 수 없는 요청입니다.");

} // namespace 결과문
