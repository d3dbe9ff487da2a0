/*
 * Keeps per-client counts under the key 제한키 makes, so that differently written addresses of one
 * host share one count. Open-connection and header-wait counts go up on 잡기 and down on 놓기, and an
 * entry is dropped at zero. New-connection and sign-up counts live in windows that restart at the
 * first event after the previous window ended. 잊기 prunes the window entries whose window is over.
 */
#include "server/주소별제한.h"

#include "server/듣기소켓.h"
#include "server/서버설정.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>

namespace {

// One more for the key, unless 최대 are counted; 수 is what the key has then.
bool 하나더(QHash<QString, int>& 셈, const QString& 키, int 최대, int& 수) {
    auto it = 셈.find(키);
    수 = it == 셈.end() ? 0 : *it;
    // At the limit nothing changes and 수 is the current count. For example, with 최대 256 and 256
    // open, this returns false with 수 256.
    if (수 >= 최대) {
        return false;
    }
    if (it == 셈.end()) {
        셈.insert(키, 1);
    } else {
        ++*it;
    }
    ++수;
    return true;
}

void 하나덜(QHash<QString, int>& 셈, const QString& 키) {
    auto it = 셈.find(키);
    // A key that was never counted is ignored. A key reaching zero is removed, which keeps 연결_
    // limited to clients with something open.
    if (it != 셈.end() && --*it <= 0) {
        셈.erase(it);
    }
}

} // namespace

QString 제한키(const QString& 접속주소, int v6접두길이) {
    QString host = 주소키(접속주소);
    // If the host comes in brackets, they are stripped so that inet_pton can parse it.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    const QByteArray text = host.toLatin1();
    char out[INET6_ADDRSTRLEN] = {};
    in_addr a4{};
    // The inet_pton/inet_ntop round trip gives one canonical spelling of the address as the key.
    if (inet_pton(AF_INET, text.constData(), &a4) == 1) {
        inet_ntop(AF_INET, &a4, out, sizeof out);
        return QLatin1String(out);
    }
    std::array<uint8_t, 16> a6{};
    if (inet_pton(AF_INET6, text.constData(), a6.data()) != 1) {
        return 주소키(접속주소);
    }
    constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is keyed as its plain IPv4 address, so both
    // forms share one count.
    if (std::memcmp(a6.data(), mapped, sizeof mapped) == 0) {
        inet_ntop(AF_INET, a6.data() + 12, out, sizeof out);
        return QLatin1String(out);
    }
    // Every bit from position bits onward is cleared. With 64, bytes 8–15 are zeroed, so
    // 2001:db8:1:2:aa::1 becomes 2001:db8:1:2::/64. The clamp keeps the loop within the 16 bytes.
    const int bits = std::clamp(v6접두길이, 0, 128);
    for (int i = bits; i < 128; ++i) {
        a6[std::size_t(i / 8)] &= uint8_t(~(0x80 >> (i % 8)));
    }
    inet_ntop(AF_INET6, a6.data(), out, sizeof out);
    return QStringLiteral("%1/%2").arg(QLatin1String(out)).arg(bits);
}

주소별제한::한도 주소별제한::설정에서(const 서버설정& 설정) {
    return {.연결최대 = 설정.주소당연결최대,
            .분당가입 = 설정.주소당분당가입,
            .초당새연결 = 설정.주소당초당연결,
            .헤더대기최대 = 설정.헤더대기최대,
            .v6접두길이 = 설정.v6접두길이};
}

bool 주소별제한::창안에하나더(창셈& 셈, 시각 지금, std::chrono::steady_clock::duration 창,
                              int 최대) {
    // A fresh entry (count 0) or an expired window restarts at 지금. For example, with a 1 s window
    // that started at 10.3 s, an event at 11.4 s starts a new window.
    if (셈.수 == 0 || 지금 - 셈.시작 >= 창) {
        셈 = {지금, 0};
    }
    if (셈.수 >= 최대) {
        return false;
    }
    ++셈.수;
    return true;
}

bool 주소별제한::연결잡기(const QString& 주소, int& 열린수) {
    return 하나더(연결_, 키(주소), 한도_.연결최대, 열린수);
}

void 주소별제한::연결놓기(const QString& 주소) {
    하나덜(연결_, 키(주소));
}

bool 주소별제한::새연결허용(const QString& 주소, 시각 지금) {
    // operator[] creates the entry on first sight; 잊기 removes it once its window is over.
    return 창안에하나더(새연결_[키(주소)], 지금, kConnectWindow, 한도_.초당새연결);
}

bool 주소별제한::헤더대기잡기(const QString& 주소, int& 기다리는수) {
    return 하나더(헤더대기_, 키(주소), 한도_.헤더대기최대, 기다리는수);
}

void 주소별제한::헤더대기놓기(const QString& 주소) {
    하나덜(헤더대기_, 키(주소));
}

bool 주소별제한::가입허용(const QString& 주소, 시각 지금) {
    return 창안에하나더(가입_[키(주소)], 지금, kSignupWindow, 한도_.분당가입);
}

void 주소별제한::가입되돌리기(const QString& 주소, 시각 그때) {
    const auto it = 가입_.find(키(주소));
    // The count is given back only if the sign-up's window is still the current one. A 그때 before
    // 시작 means the window has restarted since then.
    if (it != 가입_.end() && it->수 > 0 && 그때 >= it->시작) {
        --it->수;
    }
}

void 주소별제한::잊기(시각 지금) {
    for (auto it = 가입_.begin(); it != 가입_.end();) {
        it = 지금 - it->시작 >= kSignupWindow ? 가입_.erase(it) : std::next(it);
    }
    for (auto it = 새연결_.begin(); it != 새연결_.end();) {
        it = 지금 - it->시작 >= kConnectWindow ? 새연결_.erase(it) : std::next(it);
    }
}
