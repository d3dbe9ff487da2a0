/*
 * Runs FtpClient against a local FTP server process that serves one temporary folder, downloading
 * into a second one. The tests cover login and quit, error texts of failed connects, noticing a
 * dead server, SIZE, and downloads to a path or into a QIODevice sink. They also cover the
 * onWorkBegin and onWork progress events, offsets and byte limits, names that must pass through
 * unchanged or be refused, and failed or cut transfers leaving the local folder as it was.
 */
#include "platform/error.h"
#include "platform/ftp_client.h"
#include "tests/platform/update_test_helpers.h"
#include "tests/support/ftp_server.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// A served folder, a local folder, the server, and a client configured for it.
struct FtpTest : ::testing::Test {
    QTemporaryDir served;
    QTemporaryDir local;
    // Held by pointer so a test can kill the server and start another in its place with other
    // options or the same port.
    std::unique_ptr<FtpServerProcess> server;
    // One client per test. Tests that replace the server reuse the host, username and password set
    // by startServer and change only the port when it differs.
    FtpClient client;

    // Starts a server on the served folder and points the client at its port. SetUp starts one
    // with throttle 0, and a test that needs a slow transfer calls this again with a rate.
    void startServer(int throttle = 0) {
        FtpServerProcess::Options options;
        options.dir = served.path();
        options.throttle = throttle;
        server = std::make_unique<FtpServerProcess>(options);
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(server->port());
        client.setUsername(QStringLiteral("U"));
        client.setPassword(QStringLiteral("P"));
    }
    void SetUp() override { startServer(); }
    QString localPath(const QString& name) const { return local.filePath(name); }
    QStringList localFiles() const {
        // Hidden entries are listed too, so a leftover temporary or partial file beside a target
        // would show up in the comparisons.
        return QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(FtpTest, ConnectLogsInAndQuitSaysQuit) {
    EXPECT_FALSE(client.connected());
    client.connect();
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(server->log().contains(QStringLiteral("USER 'U' logged in")));
    // A second connect on a live session fails with an error instead of logging in again.
    EXPECT_NE(errorOf([&] { client.connect(); }), QStringLiteral("<no error>"));
    client.quit();
    EXPECT_FALSE(client.connected());
    // The QUIT may reach the server's log only after quit() returns, so the test polls for it.
    EXPECT_TRUE(waitUntil([&] { return server->log().contains(QStringLiteral("<- QUIT")); }))
        << server->log().toStdString();
    client.disconnect(); // safe when not connected
    // quit() on a disconnected client must not throw either.
    client.quit();
    EXPECT_FALSE(client.connected());
}

TEST_F(FtpTest, ConnectFailuresCarryTheServersOrTheSystemsText) {
    struct Case {
        QString host;
        quint16 port;
        QString password;
        QString expected;
    };
    // A server that is down leaves its port with nothing listening.
    FtpServerProcess::Options downOptions;
    downOptions.dir = served.path();
    // Starting a server and killing it gives a port with nothing listening, for the "Connection
    // refused" case.
    FtpServerProcess down(downOptions);
    down.kill();
    // Each expected text is a prefix of the error. The wrong password yields the server's 530
    // reply, the refused port and unknown host yield the system's text, and an empty host is
    // rejected with its own message.
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("wrong"),
         QStringLiteral("530 ")},
        {QStringLiteral("127.0.0.1"), down.port(), QStringLiteral("P"),
         QStringLiteral("Connection refused")},
        {QStringLiteral("no-such-host.invalid"), server->port(), QStringLiteral("P"),
         QStringLiteral("Host not found: no-such-host.invalid")},
        {QString(), server->port(), QStringLiteral("P"), QStringLiteral("A host is required.")},
    };
    for (const Case& c : cases) {
        FtpClient ftp;
        ftp.setHost(c.host);
        ftp.setPort(c.port);
        ftp.setUsername(QStringLiteral("U"));
        ftp.setPassword(c.password);
        const QString error = errorOf([&] { ftp.connect(); });
        EXPECT_TRUE(error.startsWith(c.expected))
            << c.expected.toStdString() << " / " << error.toStdString();
        // Whatever the failure, the client is left reporting not connected.
        EXPECT_FALSE(ftp.connected());
    }
}

TEST_F(FtpTest, ConnectedTurnsFalseWhenTheServerDiesAndNothingLogsInBehindOurBack) {
    writeFileBytes(served.filePath(QStringLiteral("a.bin")), "abc");
    client.connect();
    const quint16 port = server->port();
    server->kill();
    // connected() notices the lost server by itself, without a command being sent; waitUntil gives
    // it time.
    EXPECT_TRUE(waitUntil([&] { return !client.connected(); }));

    // A new server on the same port: libcurl alone would quietly log in to it.
    FtpServerProcess::Options options;
    options.dir = served.path();
    options.port = port;
    server = std::make_unique<FtpServerProcess>(options);
    // Calls on the lost session fail with "Not connected." instead of reaching the new server. Its
    // log showing no login proves nothing reconnected.
    EXPECT_EQ(errorOf([&] { client.size(QStringLiteral("a.bin")); }),
              QStringLiteral("Not connected."));
    EXPECT_EQ(errorOf([&] { client.get(QStringLiteral("a.bin"), localPath("a.bin")); }),
              QStringLiteral("Not connected."));
    EXPECT_FALSE(server->log().contains(QStringLiteral("logged in")));
    EXPECT_FALSE(client.connected());
}

TEST_F(FtpTest, SizeOfAFileAndMinusOneWithoutOne) {
    writeFileBytes(served.filePath(QStringLiteral("a.bin")), randomBytes(12345));
    client.connect();
    EXPECT_EQ(client.size(QStringLiteral("a.bin")), 12345);
    // A missing file gives -1 rather than an error.
    EXPECT_EQ(client.size(QStringLiteral("missing.bin")), -1);
    EXPECT_EQ(client.size(QStringLiteral(".")), -1); // a folder has no size
    // A refused SIZE leaves the connection as it was.
    EXPECT_TRUE(client.connected());
    client.setBinary();
    client.get(QStringLiteral("a.bin"), localPath("a.bin"));
    EXPECT_EQ(readFileBytes(localPath("a.bin")).size(), 12345);
    // A single login in the log shows that neither the refused SIZE commands nor the download made
    // the client reconnect.
    EXPECT_EQ(server->log().count(QStringLiteral("logged in")), 1);
}

TEST_F(FtpTest, GetReportsBeginOnceAndGrowingCounts) {
    // A file of 3 MiB + 17 bytes and an empty one. The empty file must still report a begin of 0
    // and at least one count, ending at 0.
    for (const qsizetype size : {qsizetype(3 * 1024 * 1024 + 17), qsizetype(0)}) {
        SCOPED_TRACE(size);
        const QByteArray content = randomBytes(size);
        writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), content);
        std::vector<qint64> begins;
        std::vector<qint64> counts;
        // The begin event must come before any count, and exactly once per get, carrying the
        // file's size.
        client.onWorkBegin = [&](qint64 expected) {
            EXPECT_TRUE(counts.empty());
            begins.push_back(expected);
        };
        client.onWork = [&](qint64 count) { counts.push_back(count); };
        client.connect();
        client.setBinary();
        client.get(QStringLiteral("viewer.zip"), localPath("viewer.zip"));
        client.quit();

        EXPECT_EQ(begins, std::vector<qint64>{size});
        ASSERT_FALSE(counts.empty());
        // Sorted with no two neighbours equal means the counts rise strictly, and the last one
        // must be the whole size.
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end());
        EXPECT_EQ(counts.back(), size);
        EXPECT_TRUE(readFileBytes(localPath("viewer.zip")) == content);
        // Only the target is in the folder, so nothing temporary is left beside it.
        EXPECT_EQ(localFiles(), QStringList{QStringLiteral("viewer.zip")});
    }
}

// A retrieval into a sink: from an offset the server sends only the rest while the events count
// the whole file; a cut leaves the sink holding exactly the bytes that arrived; a server that
// refuses the offset, and one that sends past the limit, fail with errors of their own.
TEST_F(FtpTest, GetIntoASinkContinuesFromAnOffsetAndKeepsWhatArrived) {
    const qsizetype size = 3 * 1024 * 1024 + 17;
    const QByteArray content = randomBytes(size);
    writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), content);
    // Opens the sink, connects and downloads into it. maxBytes caps what the sink may take, and
    // from is the offset in the remote file.
    const auto fetch = [&](QBuffer& sink, qint64 maxBytes, qint64 from) {
        sink.open(QIODevice::WriteOnly);
        client.connect();
        client.setBinary();
        client.get(QStringLiteral("viewer.zip"), sink, maxBytes, from);
    };

    std::vector<qint64> begins, counts;
    client.onWorkBegin = [&](qint64 expected) { begins.push_back(expected); };
    client.onWork = [&](qint64 count) { counts.push_back(count); };
    QBuffer rest;
    // From 1,000,000 of the 3,145,745 bytes, the sink gets the remaining 2,145,745, while the
    // counts start at 1,000,000 and end at the full size.
    fetch(rest, size, 1'000'000);
    client.quit();
    EXPECT_TRUE(rest.data() == content.mid(1'000'000));
    EXPECT_EQ(begins, std::vector<qint64>{size});
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 1'000'000);
    EXPECT_EQ(counts.back(), size);
    EXPECT_TRUE(server->log().contains(QStringLiteral("REST 1000000")));
    // Clearing the handlers keeps the later fetches from adding to begins and counts.
    client.onWorkBegin = nullptr;
    client.onWork = nullptr;

    // Past the limit, counted from the offset: the server cannot make this side take more.
    QBuffer tooMuch;
    // At the same offset the server would send 2,145,745 bytes. With a limit of 1000, get must
    // throw FtpTooLong, and the sink must not exceed 1000 bytes.
    EXPECT_THROW(fetch(tooMuch, 1000, 1'000'000), FtpTooLong);
    EXPECT_LE(tooMuch.size(), 1000);
    // Ends the session the failed fetch left, before the server is replaced.
    client.disconnect();

    FtpServerProcess::Options options;
    options.dir = served.path();
    // This server cuts each transfer after 1,500,000 bytes and refuses REST, so one server covers
    // both the refused offset and the cut.
    options.cutAfter = 1'500'000;
    options.noRest = true;
    server = std::make_unique<FtpServerProcess>(options);
    client.setPort(server->port());
    QBuffer refused;
    // The offset is refused before any data arrives, so the sink stays empty.
    EXPECT_THROW(fetch(refused, size, 1'000'000), FtpResumeRefused);
    EXPECT_TRUE(refused.data().isEmpty());
    client.disconnect();

    QBuffer part;
    // A cut from offset 0 throws a DorvanError, and the sink keeps exactly the bytes before the
    // cut, matching the file's start.
    EXPECT_THROW(fetch(part, size, 0), DorvanError);
    EXPECT_EQ(part.size(), 1'500'000) << "every byte that arrived, up to the cut";
    EXPECT_TRUE(part.data() == content.left(part.size()));
}

TEST_F(FtpTest, GetReplacesAnExistingFile) {
    writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), "new");
    writeFileBytes(localPath("viewer.zip"), "a much longer old content");
    client.connect();
    client.get(QStringLiteral("viewer.zip"), localPath("viewer.zip"));
    // The shorter new content replaces the whole old file, so no tail of the longer old content
    // remains.
    EXPECT_EQ(readFileBytes(localPath("viewer.zip")), QByteArray("new"));
}

TEST_F(FtpTest, FailedGetsLeaveTheLocalPathAsItWas) {
    writeFileBytes(served.filePath(QStringLiteral("a.bin")), "remote");
    writeFileBytes(localPath("old.bin"), "old");
    struct Case {
        QString remote;
        QString local;
        bool overwrite;
        bool resume;
        QString expected;
    };
    // Cases: a missing remote file against a new and an existing local name, a local folder that
    // does not exist, overwrite off with the target present, and resume requested. Each case must
    // leave old.bin as it was and add nothing.
    const Case cases[] = {
        {QStringLiteral("missing.bin"), localPath("new.bin"), true, false, QStringLiteral("550 ")},
        {QStringLiteral("missing.bin"), localPath("old.bin"), true, false, QStringLiteral("550 ")},
        {QStringLiteral("a.bin"), localPath("no/such/folder/a.bin"), true, false,
         QStringLiteral("Cannot write ")},
        {QStringLiteral("a.bin"), localPath("old.bin"), false, false,
         QStringLiteral("%1 already exists.").arg(localPath("old.bin"))},
        {QStringLiteral("a.bin"), localPath("old.bin"), true, true,
         QStringLiteral("Resuming a transfer is not supported.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote.toStdString() + " -> " + c.local.toStdString());
        // A failed case may have ended the session, so each case reconnects when needed.
        if (!client.connected()) {
            client.connect();
        }
        const QString error =
            errorOf([&] { client.get(c.remote, c.local, c.overwrite, c.resume); });
        EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        EXPECT_EQ(localFiles(), QStringList{QStringLiteral("old.bin")});
        EXPECT_EQ(readFileBytes(localPath("old.bin")), QByteArray("old"));
    }
}

TEST_F(FtpTest, ATransferCutMidwayFailsAndLeavesNoFile) {
    // 64 KiB a second: the 1 MiB file is still on its way when the server is killed.
    startServer(64 * 1024);
    writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), randomBytes(1024 * 1024));
    writeFileBytes(localPath("viewer.zip"), "old");
    qint64 last = 0;
    // The first progress event kills the server, so the transfer breaks off after some bytes but
    // before all 1 MiB.
    client.onWork = [&](qint64 count) {
        if (last == 0) {
            server->kill();
        }
        last = count;
    };
    client.connect();
    client.setBinary();
    const QString error =
        errorOf([&] { client.get(QStringLiteral("viewer.zip"), localPath("viewer.zip")); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    EXPECT_GT(last, 0);
    EXPECT_LT(last, 1024 * 1024);
    // The old file keeps its content, and no partial download is left beside it.
    EXPECT_EQ(localFiles(), QStringList{QStringLiteral("viewer.zip")});
    EXPECT_EQ(readFileBytes(localPath("viewer.zip")), QByteArray("old"));
    // After the cut, the client no longer reports itself connected.
    EXPECT_FALSE(client.connected());
}

TEST_F(FtpTest, ALocalWriteErrorFailsTheTransfer) {
    // Received bytes go to the file in large writes: the failing one may come while bytes are
    // still arriving, or only with the last bytes, after the transfer has ended.
    struct Case {
        qsizetype fileSize;
        rlim_t limit;
    };
    // The limits are a quarter of the first file and five sixths of the second, so the failing
    // write lands at different points of the transfer.
    const Case cases[] = {{1024 * 1024, 256 * 1024}, {1536 * 1024, 1280 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), randomBytes(c.fileSize));
        client.connect();
        // A file size limit stands in for a full disk: past it, writes fail with EFBIG.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ is ignored so that passing the limit makes the write fail with EFBIG rather than
        // end the test process. The limit and the handler are both restored before any assertion
        // runs.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{c.limit, old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const QString error =
            errorOf([&] { client.get(QStringLiteral("viewer.zip"), localPath("viewer.zip")); });
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write "))) << error.toStdString();
        // Nothing is left, not even the part written before the limit was hit.
        EXPECT_TRUE(localFiles().isEmpty());
        // Quitting makes the next case start from a fresh connect.
        client.quit();
    }
}

TEST_F(FtpTest, AnErrorOfAnEventHandlerEndsTheTransfer) {
    writeFileBytes(served.filePath(QStringLiteral("viewer.zip")), randomBytes(1024 * 1024));
    // An exception thrown from onWork comes out of get with its own message, and the download is
    // dropped without leaving a file.
    client.onWork = [](qint64) { throw DorvanError(QStringLiteral("repaint failed")); };
    client.connect();
    EXPECT_EQ(errorOf([&] { client.get(QStringLiteral("viewer.zip"), localPath("v.zip")); }),
              QStringLiteral("repaint failed"));
    EXPECT_TRUE(localFiles().isEmpty());
}

TEST_F(FtpTest, NamesWithSpacesKoreanAndUrlCharactersReachTheServerAsTheyAre) {
    // Spaces, Hangul, characters that URL encoding treats specially, and a subfolder name with '?'
    // must all be sent as plain path text.
    const QString names[] = {
        QStringLiteral("with space.zip"),
        QStringLiteral("한글 뷰어.zip"),
        QStringLiteral("hash#percent%20plus+.zip"),
        QStringLiteral("sub dir/파일?.zip"),
    };
    client.connect();
    int i = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each file gets its own size, 100 + i, so a matching size() shows the right file was
        // asked for.
        const QByteArray content = randomBytes(100 + i);
        writeFileBytes(served.filePath(name), content);
        EXPECT_EQ(client.size(name), content.size());
        const QString target = localPath(QString::number(i++));
        client.get(name, target);
        EXPECT_TRUE(readFileBytes(target) == content);
    }
}

TEST_F(FtpTest, NamesWithLineBreaksOrNulAreRefusedBeforeAnythingIsSent) {
    writeFileBytes(served.filePath(QStringLiteral("victim.txt")), "keep me");
    // Each name holds CR LF, LF, CR or a NUL, followed by a second command that would reach the
    // server as a separate DELE if the name were sent raw.
    const QString names[] = {
        QStringLiteral("a.zip\r\nDELE victim.txt"),
        QStringLiteral("a.zip\nDELE victim.txt"),
        QStringLiteral("a.zip\rDELE victim.txt"),
        QString(QStringLiteral("a.zip")) + QChar(u'\0') + QStringLiteral("DELE victim.txt"),
    };
    client.connect();
    for (const QString& name : names) {
        EXPECT_TRUE(errorOf([&] { client.size(name); }).contains(QStringLiteral("line break")));
        EXPECT_TRUE(errorOf([&] {
                        client.get(name, localPath("a.zip"));
                    }).contains(QStringLiteral("line break")));
    }
    // Refusing the names leaves the session connected.
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(readFileBytes(served.filePath(QStringLiteral("victim.txt"))), QByteArray("keep me"));
    // The server never saw a DELE and the victim file is unchanged, so nothing of the names was
    // sent.
    EXPECT_FALSE(server->log().contains(QStringLiteral("DELE")));
    EXPECT_TRUE(localFiles().isEmpty());
}
