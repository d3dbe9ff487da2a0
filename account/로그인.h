#pragma once
// The login transaction: the credentials and this machine's identity go to the membership
// server, and its reply says whether the account may go on.

#include <QString>

class T통신쓰레드;

// Sends the login request ("100001") up to four times, 100 ms apart, until a reply comes.
// True only when the reply says the account is not blocked and the login succeeded. A refusal
// shows the server's own text in the self-closing box; a reply that cannot be read, or any
// error on the way, shows its text in the plain box. Never throws.
bool 로그인요청(T통신쓰레드* 쓰레드, const QString& 아이디, const QString& 암호);
