#pragma once
// What one client may have of the server, apart from any socket: how many connections it holds
// open at once, how many new ones it may open a second (each may cost a TLS handshake), and how
// many sign-ups it may send a minute (each costs a hash, and a refusal tells whether an ID
// exists). For a trusted balancer, how many of its connections may still wait for their PROXY
// header. A client is what 제한키 makes of its address, so that one host cannot pass for many
// by spelling its address differently. The time is passed in, so that a test can move it.

#include <QHash>
#include <QString>
#include <chrono>

struct 서버설정;

// The client a peer's address stands for ("1.2.3.4:5", "[2001:db8::1]:5" or a bare address):
// an IPv4 address however it is written, the IPv4-mapped IPv6 form included; for IPv6 the
// network of its first v6접두길이 bits ("2001:db8:1:2::/64"), since one host there is handed a
// whole /64 to pick addresses from. Text that is no address stays as it is, without its port.
QString 제한키(const QString& 접속주소, int v6접두길이);

class 주소별제한 {
public:
    using 시각 = std::chrono::steady_clock::time_point;
    static constexpr auto kSignupWindow = std::chrono::minutes(1);
    static constexpr auto kConnectWindow = std::chrono::seconds(1);

    struct 한도 {
        int 연결최대 = 256;
        int 분당가입 = 5;
        int 초당새연결 = 20;
        int 헤더대기최대 = 1024; // per trusted balancer
        int v6접두길이 = 64;
    };

    explicit 주소별제한(한도 한도값) : 한도_(한도값) {}
    // The limits the server was told.
    static 한도 설정에서(const 서버설정& 설정);

    QString 키(const QString& 접속주소) const { return 제한키(접속주소, 한도_.v6접두길이); }

    // Every method takes a peer's address as the log names it and counts it under 키.
    // One more connection from the address, unless it has its fill already. 열린수: how many
    // it holds, for the log of a refusal.
    bool 연결잡기(const QString& 주소, int& 열린수);
    void 연결놓기(const QString& 주소);
    // A new connection from the address at 지금, unless it opened its share this second
    // already. The second starts with the first connection after the last second ended.
    bool 새연결허용(const QString& 주소, 시각 지금);
    // One more connection of a balancer waiting for its header, unless it has its fill.
    bool 헤더대기잡기(const QString& 주소, int& 기다리는수);
    void 헤더대기놓기(const QString& 주소);
    // One more sign-up from the address at 지금, unless its minute's are used up. The minute
    // starts with the first sign-up after the last minute ended.
    bool 가입허용(const QString& 주소, 시각 지금);
    // Gives back a sign-up allowed at 그때 that the server could not serve, if its minute is
    // still the one counting.
    void 가입되돌리기(const QString& 주소, 시각 그때);
    // Forgets the counts whose time is over (the loop does it once a second), so that what is
    // kept stays bounded by the clients seen within a minute.
    void 잊기(시각 지금);

    const 한도& 한도값() const { return 한도_; }
    qsizetype 연결주소수() const { return 연결_.size(); }
    qsizetype 가입주소수() const { return 가입_.size(); }
    qsizetype 새연결주소수() const { return 새연결_.size(); }

private:
    struct 창셈 {
        시각 시작;
        int 수 = 0;
    };
    // One more in the window of 창 that 셈 counts, unless 최대 are in it already.
    static bool 창안에하나더(창셈& 셈, 시각 지금, std::chrono::steady_clock::duration 창, int 최대);

    한도 한도_;
    QHash<QString, int> 연결_;     // only clients with a connection open
    QHash<QString, int> 헤더대기_; // only balancers with a connection waiting
    QHash<QString, 창셈> 새연결_;
    QHash<QString, 창셈> 가입_;
};
