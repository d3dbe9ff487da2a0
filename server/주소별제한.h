#pragma once
// What one peer address may have of the server, apart from any socket: how many connections it
// holds open at once, and how many sign-ups it may send a minute (each costs a hash, and a
// refusal tells whether an ID exists). Addresses are keys as 주소키 makes them (the host
// without its port). The time is passed in, so that a test can move it.

#include <QHash>
#include <QString>
#include <chrono>

class 주소별제한 {
public:
    using 시각 = std::chrono::steady_clock::time_point;
    static constexpr auto k가입창 = std::chrono::minutes(1);

    주소별제한(int 연결최대, int 분당가입) : 연결최대_(연결최대), 분당가입_(분당가입) {}

    // One more connection from the address, unless it has its fill already. 열린수: how many
    // it holds, for the log of a refusal.
    bool 연결잡기(const QString& 주소, int& 열린수);
    void 연결놓기(const QString& 주소);
    // One more sign-up from the address at 지금, unless its minute's are used up. The minute
    // starts with the first sign-up after the last minute ended.
    bool 가입허용(const QString& 주소, 시각 지금);
    // Gives back a sign-up allowed at 그때 that the server could not serve, if its minute is
    // still the one counting.
    void 가입되돌리기(const QString& 주소, 시각 그때);
    // Forgets the sign-up counts whose minute is over (the loop does it once a second), so
    // that what is kept stays bounded by the addresses seen within a minute.
    void 잊기(시각 지금);

    qsizetype 연결주소수() const { return 연결_.size(); }
    qsizetype 가입주소수() const { return 가입_.size(); }

private:
    struct 가입셈 {
        시각 시작;
        int 수 = 0;
    };
    int 연결최대_;
    int 분당가입_;
    QHash<QString, int> 연결_; // only addresses with a connection open
    QHash<QString, 가입셈> 가입_;
};
