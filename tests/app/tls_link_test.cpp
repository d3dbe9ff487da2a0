// The launcher's link over TLS against the real dorvan-memberd on loopback: the transactions
// through TLS, and every way the server can fail the launcher's check, which must end the
// connection with a reason before a single request (and so a password) leaves.

#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "platform/error.h"
#include "platform/name_value_list.h"
#include "platform/tcp_client.h"
#include "server/회원규칙.h"
#include "shell/설정파일.h"
#include "tests/app/data_module_fixture.h"
#include "tests/support/files.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wait.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The server's Prometheus text, fetched as a scraper would.
QByteArray scrape(const MemberdProcess& server) {
    // The metrics port is read from the server's log, since the server is started with port 0 and
    // picks its own.
    static const QRegularExpression re(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/"));
    const QRegularExpressionMatch m = re.match(server.logText());
    // A missing log line, or no connection within 5 s, yields an empty array.
    if (!m.hasMatch()) {
        return {};
    }
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(m.captured(1).toUInt()));
    if (!s.waitForConnected(5000)) {
        return {};
    }
    // HTTP/1.0 makes the server close after one response, so reading until the socket stays silent
    // for 5 s collects all of it, headers included.
    s.write("GET /metrics HTTP/1.0\r\n\r\n");
    QByteArray text;
    while (s.waitForReadyRead(5000)) {
        text += s.readAll();
    }
    // The final readAll takes any bytes left once waitForReadyRead gives up.
    return text + s.readAll();
}

// SSL_CERT_FILE for one scope: OpenSSL's default trust store becomes the test authority.
class ScopedTrustStore {
public:
    // The previous value is kept so the destructor can put it back; OpenSSL reads SSL_CERT_FILE as
    // its default trust file.
    explicit ScopedTrustStore(const QString& caFile) : previous_(qgetenv("SSL_CERT_FILE")) {
        qputenv("SSL_CERT_FILE", caFile.toLocal8Bit());
    }
    ~ScopedTrustStore() {
        // A null saved value is taken as unset, so the variable is removed rather than set to an
        // empty string.
        if (previous_.isNull()) {
            qunsetenv("SSL_CERT_FILE");
        } else {
            qputenv("SSL_CERT_FILE", previous_);
        }
    }

private:
    QByteArray previous_;
};

class TlsLink : public ::testing::Test {
protected:
    // Certificates are made once for the whole suite and shared by every test through the static
    // pointer.
    static void SetUpTestSuite() { certs = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    // As in the plain suite, the launcher is torn down before the server is stopped, and stop must
    // return 0 only when a server was started.
    void TearDown() override {
        dm.ldm.reset();
        if (memberd) {
            EXPECT_EQ(memberd->stop(), 0);
        }
    }
    // The metrics listener takes port 0 so the system picks one, which scrape then finds in the
    // log; passing nullptr gives a server with no certificate.
    void startServer(const TestCertificates::Files* tls, QStringList extra = {}) {
        QStringList args{QStringLiteral("--db"), store.path(), QStringLiteral("--metrics"),
                         QStringLiteral("127.0.0.1:0")};
        if (tls != nullptr) {
            args << QStringLiteral("--tls-cert") << tls->certificate << QStringLiteral("--tls-key")
                 << tls->key;
        }
        memberd = std::make_unique<MemberdProcess>(args + extra);
    }
    // Settings are written before start, which reads them; TLSPin is written only for a non-empty
    // pin, leaving verification to the trust store otherwise.
    void startLauncher(const QString& host, bool tls, const QByteArray& pin = {}) {
        dm.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"), host);
        if (tls) {
            dm.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLS"), QStringLiteral("1"));
        }
        if (!pin.isEmpty()) {
            dm.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLSPin"),
                            QString::fromLatin1(pin));
        }
        dm.start(memberd->port());
    }
    bool login(const QString& id, const QString& password) {
        현재아이디 = id;
        현재암호 = password;
        dm.shown->shown.clear();
        return dm.ldm->로그인();
    }
    // Sends a sign-up request straight through the shared 통신쓰레드 and waits for its reply, returning
    // the 결과 field, or "(no reply)" when none came.
    QString signUp(const QString& id, const QString& password) {
        NameValueList body;
        body.setValue(QStringLiteral("아이디"), id);
        body.setValue(QStringLiteral("암호"), password);
        body.setValue(QStringLiteral("전화번호"), QStringLiteral("01023456789"));
        body.setValue(QStringLiteral("추천인"), QStringLiteral("수원"));
        요청보내기(코드_회원가입, body.text(), 통신쓰레드);
        const auto reply = 응답받기(코드_회원가입, 통신쓰레드, true);
        if (!reply) {
            return QStringLiteral("(no reply)");
        }
        NameValueList fields;
        fields.setText(본문텍스트(*reply));
        return fields.value(QStringLiteral("결과"));
    }

    static TestCertificates* certs;
    MemberStore store;
    std::unique_ptr<MemberdProcess> memberd;
    DataModuleUnderTest dm;
};
TestCertificates* TlsLink::certs = nullptr;

TEST_F(TlsLink, PinnedSelfSignedServerCarriesEveryTransaction) {
    store.addKimAndBlockedPark();
    const auto server = certs->make(QStringLiteral("self"), {.selfSigned = true});
    // Plain connections refused: whatever works below went through TLS.
    startServer(&server, {QStringLiteral("--require-tls")});
    startLauncher(QStringLiteral("127.0.0.1"), true, server.pin);
    // gtest streams the message only when the assertion fails, so shown[0] is read only when a box
    // exists.
    ASSERT_TRUE(dm.shown->shown.empty()) << dm.shown->shown[0].text.toStdString();

    EXPECT_TRUE(login(QStringLiteral("kim"), QStringLiteral("secret-kim")));
    EXPECT_FALSE(login(QStringLiteral("kim"), QStringLiteral("wrong password")));
    EXPECT_EQ(signUp(QStringLiteral("lee"), QStringLiteral("secret-lee")), QStringLiteral("성공"));
    EXPECT_TRUE(login(QStringLiteral("lee"), QStringLiteral("secret-lee")));
    store.admin({QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.05.00.00"),
                 QStringLiteral("Merovan_105.zip")});
    ASSERT_TRUE(waitUntil([&] { return dm.ldm->버젼확인() == QStringLiteral("1.05.00.00"); }));
    EXPECT_EQ(서버파일명, QStringLiteral("Merovan_105.zip"));
    EXPECT_LT(std::abs(dm.ldm->오늘날짜().secsTo(QDateTime::currentDateTimeUtc())), 60);

    const QByteArray metrics = scrape(*memberd);
    // Exactly one TLS connection and no plain one, so every transaction above went over that
    // single TLS connection.
    EXPECT_TRUE(metrics.contains("dorvan_connections_total{transport=\"tls\"} 1\n"))
        << metrics.constData();
    EXPECT_TRUE(metrics.contains("dorvan_connections_total{transport=\"plain\"} 0\n"));
}

TEST_F(TlsLink, ServerVerifiedByTheTrustStoreAndItsName) {
    store.addKimAndBlockedPark();
    // The trust store holds the test authority and the host is localhost so the certificate's name
    // can match; with no pin, the chain and the name decide.
    const ScopedTrustStore trust(certs->caPath());
    const auto server = certs->make(QStringLiteral("named"));
    startServer(&server);
    startLauncher(QStringLiteral("localhost"), true);
    ASSERT_TRUE(dm.shown->shown.empty()) << dm.shown->shown[0].text.toStdString();
    EXPECT_TRUE(login(QStringLiteral("kim"), QStringLiteral("secret-kim")));
}

// Each way the launcher must refuse the server: the start-up error names the reason, and the
// server saw no request at all.
TEST_F(TlsLink, RefusedServersGetNoRequest) {
    const auto self = certs->make(QStringLiteral("self"), {.selfSigned = true});
    const auto other = certs->make(QStringLiteral("other"), {.selfSigned = true});
    const auto expiredSelf =
        certs->make(QStringLiteral("expired-self"),
                    {.notBeforeDays = -30, .notAfterDays = -1, .selfSigned = true});
    const auto expired =
        certs->make(QStringLiteral("expired"), {.notBeforeDays = -30, .notAfterDays = -1});
    const auto wrongHost =
        certs->make(QStringLiteral("wrong-host"), {.names = {QStringLiteral("other.example")}});
    struct Case {
        const char* name;
        const TestCertificates::Files* server; // nullptr: a plain-only server
        QByteArray pin;
        const char* reason;
    };
    // Each reason is the substring that both the start-up error and the communication log must
    // carry; the plain-only server never completes the handshake, so the launcher gives up on
    // time.
    const Case cases[] = {
        {"wrong pin", &self, other.pin, "does not match TLSPin"},
        {"expired, pinned", &expiredSelf, expiredSelf.pin, "certificate has expired"},
        {"expired, trust store", &expired, {}, "certificate has expired"},
        {"wrong host", &wrongHost, {}, "hostname mismatch"},
        {"self-signed without a pin", &self, {}, "self-signed certificate"},
        {"plain-only server", nullptr, {}, "TLS handshake timed out"},
    };
    // The trust store is set for every case, so each refusal comes from the certificate or pin
    // under test, not from a missing authority.
    const ScopedTrustStore trust(certs->caPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a different certificate, so a new server is started per case and stopped
        // and reset at the end of the loop.
        startServer(c.server);
        DataModuleUnderTest launcher;
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                              QStringLiteral("localhost"));
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLS"), QStringLiteral("1"));
        if (!c.pin.isEmpty()) {
            launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLSPin"),
                                  QString::fromLatin1(c.pin));
        }
        launcher.start(memberd->port());
        ASSERT_EQ(launcher.shown->shown.size(), 1u);
        EXPECT_EQ(launcher.shown->shown[0].kind, RecordingDialogs::Kind::ApplicationError);
        EXPECT_TRUE(launcher.shown->shown[0].text.contains(QLatin1String(c.reason)))
            << launcher.shown->shown[0].text.toStdString();
        EXPECT_TRUE(communicationLog(launcher.exeDir.path() + QLatin1Char('/'))
                        .contains(QLatin1String(c.reason)));
        // The launcher is destroyed before scraping so its connection is closed; the metrics must
        // exist, yet no labelled request counter may appear, showing the server counted no
        // request.
        launcher.ldm.reset();
        const QByteArray metrics = scrape(*memberd);
        ASSERT_TRUE(metrics.contains("dorvan_open_connections")) << "no metrics";
        EXPECT_FALSE(metrics.contains("dorvan_requests_total{")) << metrics.constData();
        EXPECT_EQ(memberd->stop(), 0);
        memberd.reset();
    }
}

TEST_F(TlsLink, BadTlsSettingsStopTheStartInsteadOfGoingPlain) {
    startServer(nullptr);
    // The first pair overwrites TLS with an unparseable value; the second keeps TLS=1 with an
    // unparseable pin. Either must stop the start with an error naming the key.
    for (const auto& [key, value] : {std::pair{"TLS", "yes"}, std::pair{"TLSPin", "not-a-pin"}}) {
        SCOPED_TRACE(key);
        DataModuleUnderTest launcher;
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                              QStringLiteral("127.0.0.1"));
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLS"), QStringLiteral("1"));
        launcher.writeSetting(QStringLiteral("SERVER"), QString::fromLatin1(key),
                              QString::fromLatin1(value));
        // A recorded version is written so the test can check that it survives the refused start.
        launcher.writeSetting(QStringLiteral("General"), QStringLiteral("Ver"),
                              QStringLiteral("1.02.03"));
        launcher.start(memberd->port());
        ASSERT_EQ(launcher.shown->shown.size(), 1u);
        EXPECT_TRUE(launcher.shown->shown[0].text.contains(QLatin1String(key)))
            << launcher.shown->shown[0].text.toStdString();
        // The refused start still read the recorded version, so the close keeps it.
        EXPECT_EQ(로컬버젼, QStringLiteral("1.02.03"));
        // Save_INI after the refused start must write the same version back, not a default.
        launcher.ldm->Save_INI();
        EXPECT_EQ(ProfileFile(launcher.settingsPath())
                      .readString(QStringLiteral("General"), QStringLiteral("Ver"), {}),
                  QStringLiteral("1.02.03"));
    }
    // The server runs without TLS, so a plain connection count of 1 would mean a launcher fell
    // back to plain.
    EXPECT_FALSE(scrape(*memberd).contains("dorvan_connections_total{transport=\"plain\"} 1"));
}

TEST_F(TlsLink, PlainLaunchersOnTheTlsPortUntilTlsIsRequired) {
    store.addKimAndBlockedPark();
    const auto server = certs->make(QStringLiteral("self"), {.selfSigned = true});
    // A server with a certificate but without --require-tls still serves plain launchers on the
    // same port.
    startServer(&server);
    startLauncher(QStringLiteral("127.0.0.1"), false);
    ASSERT_TRUE(dm.shown->shown.empty());
    EXPECT_TRUE(login(QStringLiteral("kim"), QStringLiteral("secret-kim")));
    dm.ldm.reset();
    ASSERT_EQ(memberd->stop(), 0);

    startServer(&server, {QStringLiteral("--require-tls")});
    // A raw plain frame client: the server must send no reply within 5 s and must log the refusal.
    FrameClient plain(memberd->port());
    plain.send(코드_버젼);
    EXPECT_FALSE(plain.receive(5000).has_value());
    EXPECT_TRUE(memberd->waitForLog(QStringLiteral("plain connection refused: TLS is required")));
}

} // namespace

namespace {

// The communication thread's waits on a TLS connection: the server owes nothing, so only the
// read time-out, a wake-up or the interrupt can end them.
TEST_F(TlsLink, WaitsEndByTimeOutWakeUpAndInterrupt) {
    const auto server = certs->make(QStringLiteral("self"), {.selfSigned = true});
    startServer(&server, {QStringLiteral("--require-tls")});
    // A TcpClient is used directly, set up for TLS with the server's pin and the third field left
    // empty, so its waits can be driven without the communication thread.
    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(memberd->port());
    client.setTls({true, server.pin, {}});
    client.connect();

    // With nothing owed, a 200 ms read time-out must throw yet leave the connection open.
    client.setReadTimeout(200);
    EXPECT_THROW(client.readByte(), DorvanError);
    EXPECT_TRUE(client.connected());

    // The wake-up from another thread after 100 ms ends the wait, which reports no data.
    std::thread waker([&] {
        QThread::msleep(100);
        client.wake();
    });
    EXPECT_FALSE(client.checkForDataOnSource(60'000)); // ends with the wake-up, not the minute
    waker.join();

    // A request through TLS and its reply, read through the client's own buffer.
    TStringStream request;
    // The frame is built the way the transport packs it: the code, compressed in place, then the
    // literal <End> appended after seeking to the end, so the marker stays outside the compressed
    // part.
    request.writeString(코드_버젼);
    스트림압축(request);
    request.seekToEnd();
    request.writeString(QStringLiteral("<End>"));
    client.write(request.bytes());
    client.setReadTimeout(10'000);
    // Reading one byte shows a reply came back through TLS; the rest stays in the client's buffer
    // for the loop below.
    EXPECT_EQ(client.readByte(), '1');

    // -1 removes the time-out, so only the interrupt from the other thread can end the loop, and
    // the error it throws must begin with Interrupted.
    client.setReadTimeout(-1);
    std::thread stopper([&] {
        QThread::msleep(100);
        client.interrupt();
    });
    try {
        for (;;) {
            client.readByte(); // the rest of the reply, then a wait without limit
        }
    } catch (const DorvanError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Interrupted")))
            << e.what();
    }
    stopper.join();
}

// Operators make the pin with the openssl command line: the launcher's must be the same text.
TEST_F(TlsLink, PinIsWhatTheOpensslCommandLinePrints) {
    for (const bool selfSigned : {true, false}) {
        // The pipeline takes the certificate's public key, converts it to DER, hashes it with
        // SHA-256 and encodes the hash in base64, for both a self-signed and an authority-signed
        // certificate; with sh -c, the path after the script becomes $0.
        const auto cert = certs->make(QStringLiteral("pinned"), {.selfSigned = selfSigned});
        QProcess openssl;
        openssl.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("openssl x509 -in \"$0\" -pubkey -noout | openssl pkey "
                            "-pubin -outform der | openssl dgst -sha256 -binary | base64"),
             cert.certificate});
        ASSERT_TRUE(openssl.waitForFinished(30'000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
        EXPECT_EQ(openssl.readAllStandardOutput().trimmed(), cert.pin);
    }
}

// OpenSSL writes with write(): a server gone must be an error the thread handles, not a
// SIGPIPE that ends the launcher.
TEST_F(TlsLink, WritingToAServerThatWentIsAnError) {
    const auto server = certs->make(QStringLiteral("self"), {.selfSigned = true});
    startServer(&server);
    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(memberd->port());
    client.setTls({true, server.pin, {}});
    client.connect();
    // The server is stopped after the handshake, so the client still holds a connection whose peer
    // has gone.
    ASSERT_EQ(memberd->stop(), 0);
    memberd.reset();
    const QByteArray frame = 전송프레임(코드_버젼, {});
    // The first writes can still be accepted locally before the peer's reset comes back, so up to
    // 100 writes 10 ms apart give the failure time to surface as a DorvanError.
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i) {
                client.write(frame);
                QThread::msleep(10);
            }
        },
        DorvanError);
}

// The packaged launcher reads what protects users from the operator's file, whatever a user's
// own file says: a rotated pin and release key are in force at the next start, and a file that
// others could have written is refused. Without the operator's file, the user's own counts.
TEST_F(TlsLink, TheOperatorsSettingsRuleAndARotationCountsAtTheNextStart) {
    const auto server = certs->make(QStringLiteral("self"), {.selfSigned = true});
    const auto other = certs->make(QStringLiteral("other"), {.selfSigned = true});
    startServer(&server, {QStringLiteral("--require-tls")});

    // The operator's file lives in a temporary directory, and the launcher finds it through
    // DORVAN_OPERATOR_SETTINGS.
    QTemporaryDir etc;
    const QString operatorFile = QDir(etc.path()).filePath(QStringLiteral("ZUL_Dorvan.ini"));
    // Writes the operator's file in full and sets mode 0644, which makes it readable by all but
    // writable only by the owner.
    const auto writeOperator = [&](const QByteArray& pin, const QString& key) {
        ProfileFile f(operatorFile);
        f.writeString(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                      QStringLiteral("127.0.0.1"));
        f.writeString(QStringLiteral("SERVER"), QStringLiteral("TLS"), QStringLiteral("1"));
        f.writeString(QStringLiteral("SERVER"), QStringLiteral("TLSPin"), QString::fromLatin1(pin));
        f.writeString(QStringLiteral("FTP"), QStringLiteral("User"), QStringLiteral("OKS_ZL"));
        f.writeString(QStringLiteral("FTP"), QStringLiteral("Password"), QStringLiteral("8647"));
        f.writeString(QStringLiteral("Update"), QStringLiteral("PublicKey"), key);
        QFile::setPermissions(operatorFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
    };
    // The user's own copy, made from an older operator's file: another host, no TLS, an old key.
    const auto writeUsers = [](DataModuleUnderTest& launcher) {
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                              QStringLiteral("old.invalid"));
        launcher.writeSetting(QStringLiteral("SERVER"), QStringLiteral("TLS"), QStringLiteral("0"));
        launcher.writeSetting(QStringLiteral("FTP"), QStringLiteral("User"), QStringLiteral("me"));
        launcher.writeSetting(QStringLiteral("FTP"), QStringLiteral("Password"),
                              QStringLiteral("mine"));
        launcher.writeSetting(QStringLiteral("Update"), QStringLiteral("PublicKey"),
                              QStringLiteral("RWold"));
        launcher.writeSetting(QStringLiteral("General"), QStringLiteral("Ver"),
                              QStringLiteral("1.02"));
    };
    // The previous value is saved, and Restore's destructor puts it back however the test ends.
    const QByteArray previous = qgetenv("DORVAN_OPERATOR_SETTINGS");
    qputenv("DORVAN_OPERATOR_SETTINGS", QFile::encodeName(operatorFile));
    struct Restore {
        QByteArray value;
        ~Restore() {
            if (value.isNull()) {
                qunsetenv("DORVAN_OPERATOR_SETTINGS");
            } else {
                qputenv("DORVAN_OPERATOR_SETTINGS", value);
            }
        }
    } restore{previous};

    struct Start {
        const char* what;
        QByteArray pin;
        QString key;
        bool connects;
    };
    // Both starts use the same server: the first operator pin matches it and the rotated one does
    // not, so the second start must be refused.
    for (const Start& c :
         {Start{"the server's pin", server.pin, QStringLiteral("RWone"), true},
          Start{"rotated to another pin", other.pin, QStringLiteral("RWtwo"), false}}) {
        SCOPED_TRACE(c.what);
        writeOperator(c.pin, c.key);
        DataModuleUnderTest launcher;
        writeUsers(launcher);
        launcher.start(memberd->port());
        EXPECT_EQ(launcher.shown->shown.empty(), c.connects)
            << (launcher.shown->shown.empty() ? "" : launcher.shown->shown[0].text.toStdString());
        // The thread resumes only when the start connected.
        EXPECT_EQ(통신쓰레드->resumed(), c.connects);
        // The update key follows the operator's file in both starts, the refused one included, and
        // never the user's older key.
        EXPECT_EQ(업데이트설정읽기(launcher.exeDir.path() + u'/').공개키, c.key);
        EXPECT_EQ(로컬버젼, QStringLiteral("1.02")) << "the version is still the user's";
    }

    // A file someone else could have written protects nobody: the start stops, naming it.
    writeOperator(server.pin, QStringLiteral("RWone"));
    // Adding write permission for others makes the file one that anybody could change.
    QFile::setPermissions(operatorFile, QFile::permissions(operatorFile) | QFileDevice::WriteOther);
    {
        DataModuleUnderTest launcher;
        writeUsers(launcher);
        launcher.start(memberd->port());
        ASSERT_EQ(launcher.shown->shown.size(), 1u);
        EXPECT_TRUE(launcher.shown->shown[0].text.contains(operatorFile))
            << launcher.shown->shown[0].text.toStdString();
        EXPECT_EQ(로컬버젼, QStringLiteral("1.02"));
    }

    // Nor does one the launcher cannot read (the operator made it private, or removed it): the
    // user's file and the built-in defaults never stand in for it.
    writeOperator(server.pin, QStringLiteral("RWone"));
    // Two unreadable forms are tried: a file only its owner may write to and none may read, and a
    // removed file.
    for (const bool removed : {false, true}) {
        if (removed) {
            QFile::remove(operatorFile);
        } else {
            QFile::setPermissions(operatorFile, QFileDevice::WriteOwner);
        }
        if (!removed && QFileInfo(operatorFile).isReadable()) {
            continue; // root reads whatever the mode says
        }
        DataModuleUnderTest launcher;
        writeUsers(launcher);
        launcher.start(memberd->port());
        ASSERT_EQ(launcher.shown->shown.size(), 1u) << (removed ? "removed" : "unreadable");
        EXPECT_TRUE(launcher.shown->shown[0].text.contains(operatorFile))
            << launcher.shown->shown[0].text.toStdString();
        EXPECT_EQ(로컬버젼, QStringLiteral("1.02"));
    }

    // A portable launcher: its own file is all there is.
    qunsetenv("DORVAN_OPERATOR_SETTINGS");
    // With the variable unset, the user's own file supplies the update key.
    DataModuleUnderTest portable;
    writeUsers(portable);
    EXPECT_EQ(업데이트설정읽기(portable.exeDir.path() + u'/').공개키, QStringLiteral("RWold"));
}

} // namespace
