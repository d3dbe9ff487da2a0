#pragma once
// What the server does with a login and a sign-up, given the request's name=value body. These run
// on the worker pool (they hash passwords and touch the store) and return the reply body text.

#include "link/ServerUtil.h"
#include "server/암호해시.h"
#include "server/회원저장소.h"

#include <QByteArray>
#include <QString>

struct 처리설정 {
    해시비용 비용;
    잠금규칙 잠금;
    기록보관규칙 기록보관;
};

// A hash of a random password, made once per process with the current cost: a login for an ID
// that does not exist is checked against it, so it takes as long as one for an ID that does.
QByteArray 가짜해시만들기(const 해시비용& 비용);

// How a login or a sign-up ended, as the operator counts them. A locked ID is 잠김 whether
// it was locked before or by this attempt.
enum class 처리결과종류 { 성공, 거절, 블럭, 잠김, 오류 };

struct 처리결과 {
    QString 본문; // the reply body text
    처리결과종류 종류 = 처리결과종류::오류;
};

// Reply: "블럭" ("0" or "1") and "결과". Records the attempt of an existing account with the
// machine identity the launcher reported. 지금: the time of the attempt (ms since the epoch),
// which the failure window and the lock are measured from.
처리결과 로그인처리(회원저장소& 저장소, const 처리설정& 설정, const NameValueList& 요청,
                    const QString& 접속주소, const QByteArray& 가짜해시, qint64 지금);

// Reply: "결과". "성공" only after the new account's row is durably committed; 지금 is its
// sign-up time.
처리결과 가입처리(회원저장소& 저장소, const 처리설정& 설정, const NameValueList& 요청,
                  const QString& 접속주소, qint64 지금);

// Reply bodies that need no store.
QString 결과만(const QString& 결과);
QString 로그인결과(bool 블럭, const QString& 결과);
