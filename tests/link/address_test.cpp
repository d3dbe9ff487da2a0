#include "link/ServerUtil_주소.h"
#include "link/통신관련_쓰레드.h"

#include <gtest/gtest.h>

namespace {

TEST(Address, FormClasses) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"", -1},
        {"192.168.0.1", 1},
        {"1.2.3", 1},
        {"7", 1},
        {"0.0.0.0", 1},
        {"255.255.255.255", 1},
        {"1.2.3.256", 2},
        {"300.1.1.1", 2},
        {"1.-5.2.3", 2}, // below -1: out of range
        {"1.-1.2.3", 1}, // -1 reads as "does not convert", and later parts decide
        {"+1.2.3.4", 1},
        {"membership.example", -1},
        {"1.2.3.x", -1},
        {"1.2.3.", -1}, // empty last part
        {"x.1.2.3", 1}, // only the last part decides between 1 and -1
        {"1..2", 1},
        {" 1.2.3.4", 1},  // " 1" does not convert, but it is not the last part
        {"1.2.3. 4", -1}, // blanks are not accepted
        {"1.2.3.0x10", -1},
        {"1.2.3.99999999999", -1}, // beyond 32 bits: does not convert
        {"1.2.3.2147483647", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(아이피형식검사(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(Address, HostAddressLookUp) {
    EXPECT_EQ(호스트아이피얻기(QStringLiteral("10.1.2.3")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(호스트아이피얻기(QStringLiteral("1.2.3.999")), QString());
    EXPECT_EQ(호스트아이피얻기(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(호스트아이피얻기(QStringLiteral("no-such-host.invalid")), QString());
    // The empty name is looked up (as this machine), never returned as it is.
    const QString own = 호스트아이피얻기(QString());
    EXPECT_TRUE(own.isEmpty() || 아이피형식검사(own) == 1) << own.toStdString();
}

TEST(Address, TheConnectionAddressPropertyResolvesAndSetsTheClientHost) {
    T통신쓰레드 thread;
    EXPECT_EQ(thread.접속아이피(), QString());
    thread.set접속아이피(QStringLiteral("localhost"));
    EXPECT_EQ(thread.접속아이피(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(thread.TCPClient()->host(), QStringLiteral("127.0.0.1"));
    thread.set접속아이피(QStringLiteral("1.2.3.999"));
    EXPECT_EQ(thread.접속아이피(), QString());
    EXPECT_EQ(thread.TCPClient()->host(), QString());
}

} // namespace
