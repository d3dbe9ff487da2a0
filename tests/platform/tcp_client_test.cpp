/*
 * Tests TcpClient against a FakePeer on loopback: connect failures and their messages, the connect
 * timeout, byte and bulk reads from the input buffer, large writes, waking and interrupting from
 * another thread, the read timeout, and a peer that closes. ClientOnPeer connects in SetUp, so
 * each TEST_F starts with a connected client and a fresh peer. Errors arrive as DorvanError, and
 * connectError turns the outcome of connect into one string to compare.
 */
#include "platform/error.h"
#include "platform/tcp_client.h"
#include "tests/support/fake_peer.h"
#include "tests/support/free_port.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns the message of the DorvanError that connect throws, or "<connected>" when it returns;
// any other exception goes up to the test.
QString connectError(TcpClient& client) {
    try {
        client.connect();
    } catch (const DorvanError& e) {
        return e.message();
    }
    return QStringLiteral("<connected>");
}

// A failing connect in SetUp ends the test before its body runs.
struct ClientOnPeer : ::testing::Test {
    FakePeer peer;
    TcpClient client;
    void SetUp() override {
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(peer.port());
        client.connect();
    }
};

} // namespace

TEST(TcpClientConnect, FailuresAreErrorsThatSayWhy) {
    struct Case {
        QString host;
        quint16 port;
        QString expected;
    };
    const quint16 refused = freeLoopbackPort();
    // The third case expects a refusal, so nothing may listen on the port that freeLoopbackPort
    // gave.
    const Case cases[] = {
        {QString(), refused, QStringLiteral("A host is required.")},
        {QStringLiteral("no-such-host.invalid"), refused,
         QStringLiteral("Host not found: no-such-host.invalid")},
        {QStringLiteral("127.0.0.1"), refused, QStringLiteral("Connection refused")},
    };
    for (const Case& c : cases) {
        TcpClient client;
        client.setHost(c.host);
        client.setPort(c.port);
        EXPECT_EQ(connectError(client), c.expected) << c.host.toStdString();
        // After every failure the client is neither connected nor opened.
        EXPECT_FALSE(client.connected());
        EXPECT_FALSE(client.opened());
    }
}

TEST(TcpClientConnect, GivesUpAfterTheConnectTimeout) {
    // A listener with a full accept queue drops further SYNs, so the next attempt hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still zero here, so bind picks a free port; getsockname then writes it back into
    // a, which is why len is set.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    TcpClient first;
    first.setHost(QStringLiteral("127.0.0.1"));
    first.setPort(ntohs(a.sin_port));
    // The first client takes the only slot of the backlog-0 queue and is never accepted, so the
    // second one hangs.
    first.connect();
    TcpClient second;
    second.setHost(QStringLiteral("127.0.0.1"));
    second.setPort(ntohs(a.sin_port));
    // 200 ms keeps the test short while still exceeding a loopback round trip.
    second.setConnectTimeout(200);
    EXPECT_EQ(connectError(second), QStringLiteral("Connect timed out."));
    EXPECT_FALSE(second.opened());
    ::close(listener);
}

TEST_F(ClientOnPeer, ConnectingTwiceIsRefused) {
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(connectError(client), QStringLiteral("Already connected."));
    EXPECT_TRUE(client.connected());
}

TEST_F(ClientOnPeer, BytesAreReadFromTheBuffer) {
    peer.inject("abc");
    ASSERT_TRUE(waitUntil([&] {
        client.checkForDataOnSource(10);
        return client.inputBufferSize() == 3;
    }));
    EXPECT_EQ(client.readByte(), 'a');
    EXPECT_EQ(client.readByte(), 'b');
    EXPECT_EQ(client.inputBufferSize(), 1u);
    EXPECT_EQ(client.readByte(), 'c');
    EXPECT_EQ(client.inputBufferSize(), 0u);
}

TEST_F(ClientOnPeer, ABulkReaderSeesTheBufferSkipsAndWaitsForMore) {
    client.setReadTimeout(20000); // a broken client fails the test instead of hanging it
    peer.inject("abc");
    // One readMore may deliver fewer bytes than were sent, so the loop repeats until all three are
    // buffered.
    while (client.buffered().size() < 3) {
        client.readMore();
    }
    EXPECT_EQ(client.buffered(), QByteArrayView("abc"));
    client.skip(2);
    EXPECT_EQ(client.buffered(), QByteArrayView("c"));

    // Bytes already buffered do not satisfy the wait: it is for new ones.
    peer.inject("de");
    client.readMore();
    EXPECT_TRUE(client.buffered().startsWith("cd")) << client.buffered().toByteArray().data();
    // Skipping more than is buffered empties the buffer.
    client.skip(100);
    EXPECT_EQ(client.inputBufferSize(), 0u);
}

TEST_F(ClientOnPeer, WritesTheWholeBuffer) {
    // Byte i is char(i * 31), so a chunk that is lost, repeated or out of order changes the
    // content and not only the size.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = char(i * 31);
    }
    client.write(big);
    ASSERT_TRUE(waitUntil([&] { return peer.received().size() >= big.size(); }));
    EXPECT_EQ(peer.received(), big);
}

TEST_F(ClientOnPeer, AWakeEndsTheWaitForDataButNotARead) {
    std::thread other([&] { client.wake(); });
    // Without the wake this would wait a minute.
    EXPECT_FALSE(client.checkForDataOnSource(60000));
    other.join();

    client.wake();
    peer.inject("x");
    EXPECT_EQ(client.readByte(), 'x'); // read time-out -1: waits for the byte through the wake
}

TEST_F(ClientOnPeer, AnInterruptEndsAReadWithoutLimitButLeavesBufferedBytes) {
    peer.inject("ab");
    ASSERT_TRUE(waitUntil([&] {
        client.checkForDataOnSource(10);
        return client.inputBufferSize() == 2;
    }));
    // The interrupt comes from another thread. Afterwards buffered bytes are still served, but the
    // next read throws, the wait returns false at once and connect is refused.
    std::thread other([&] { client.interrupt(); });
    other.join();
    EXPECT_EQ(client.readByte(), 'a');
    EXPECT_EQ(client.readByte(), 'b');
    EXPECT_THROW(client.readByte(), DorvanError);
    EXPECT_FALSE(client.checkForDataOnSource(60000));
    EXPECT_THROW(client.connect(), DorvanError);
}

TEST_F(ClientOnPeer, APositiveReadTimeoutFailsARead) {
    // No data is injected, so the read fails after 50 ms while the connection stays up.
    client.setReadTimeout(50);
    try {
        client.readByte();
        FAIL() << "read returned";
    } catch (const DorvanError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Read timed out."));
    }
    EXPECT_TRUE(client.connected());
}

TEST_F(ClientOnPeer, APeerCloseIsReportedEvenWithUnreadBytes) {
    peer.inject("xyz");
    peer.closeConnection();
    ASSERT_TRUE(waitUntil([&] {
        client.checkForDataOnSource(10);
        return !client.connected();
    }));
    // A peer close clears connected but not opened, and the unread bytes stay readable until
    // disconnect.
    EXPECT_TRUE(client.opened());
    EXPECT_EQ(client.inputBufferSize(), 3u);
    EXPECT_THROW(client.checkForDisconnect(), DorvanError);
    EXPECT_EQ(client.readByte(), 'x');
    EXPECT_EQ(client.readByte(), 'y');
    EXPECT_EQ(client.readByte(), 'z');
    EXPECT_THROW(client.readByte(), DorvanError);

    // disconnect empties the buffer, and the peer counts the reconnect as its second connection.
    client.disconnect();
    EXPECT_FALSE(client.opened());
    EXPECT_EQ(client.inputBufferSize(), 0u);
    client.connect(); // the peer accepts again
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(waitUntil([&] { return peer.connections() == 2; }));
}
