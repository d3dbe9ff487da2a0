#pragma once
// The PROXY protocol header a TCP balancer puts in front of what a client sends, so that the
// server learns the client's address: version 2 (binary) and version 1 (one text line). No
// socket in sight: the caller hands in every byte received so far on the connection and asks
// again when more arrive. The answer comes as early as the bytes allow: a byte that no header
// can have is refused at once, a header that is not finished is waited for.
//
// The address ranges of the balancers the operator trusts are here too: only their
// connections may (and must) start with such a header.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

struct 프록시읽기 {
    enum class 상태 { 더필요, 끝, 잘못 };
    상태 결과 = 상태::더필요;
    // 끝: the client's address as the log names peers ("1.2.3.4:5", "[::1]:5"); empty when the
    // header carries none (the balancer's own health check, or an unknown origin): the
    // connection then keeps its socket's address.
    QString 주소;
    qsizetype 길이 = 0; // 끝: the header's size; what follows it is the client's
    QString 이유;       // 잘못: why, for the log
};

// The largest header accepted. Version 1 is at most 107 bytes by its own rule; version 2 may
// carry extensions (TLVs), which are skipped, up to this many bytes in all.
inline constexpr qsizetype kMaxProxyV1Bytes = 107;
inline constexpr qsizetype kMaxProxyV2Bytes = 16 + 2048;

프록시읽기 프록시헤더읽기(QByteArrayView 받은바이트);

// Whether the first bytes of a connection are (or may yet become) a PROXY header of either
// version. A launcher's frame starts with a digit, so it is told apart at its first byte.
enum class 헤더모양 { 아님, 모름, 맞음 };
헤더모양 프록시헤더모양(QByteArrayView 받은바이트);

// An IPv4 or IPv6 range in CIDR notation ("10.0.0.0/8", "fd00::/8"); a bare address is that one
// host. An IPv4 range also holds the IPv4-mapped IPv6 form of its addresses, as a dual-stack
// socket reports them.
class 주소범위 {
public:
    // Throws DorvanError naming the text when it is not a range.
    static 주소범위 해석(const QString& 텍스트);
    // 주소: a peer as the log names it ("1.2.3.4:5", "[::1]:5") or a bare address.
    bool 포함(const QString& 주소) const;
    QString 텍스트() const { return 텍스트_; }

private:
    bool v6_ = false;
    std::array<uint8_t, 16> 바이트_{};
    int 접두길이_ = 0;
    QString 텍스트_;
};

// "A,B,..." as --trusted-proxy takes it. Throws DorvanError naming the bad entry.
std::vector<주소범위> 주소범위목록해석(const QString& 텍스트);
bool 범위안(const std::vector<주소범위>& 범위들, const QString& 주소);
