#include "account/기계정보.h"
#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "tests/app/data_module_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/free_port.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The plain body of a frame the peer received.
NameValueList requestBody(const QByteArray& frame) {
    // 스트림압축풀기 unpacks the frame inside the stream, and 본문텍스트 then yields the body text that
    // NameValueList parses as name=value lines.
    TStringStream s(frame);
    스트림압축풀기(s);
    NameValueList list;
    list.setText(본문텍스트(s));
    return list;
}

class DataModule : public ::testing::Test {
protected:
    void startAgainstPeer() {
        // The setting is written before start because start reads the settings file; the port
        // comes from the peer, not from the file.
        dm.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                        QStringLiteral("127.0.0.1"));
        dm.start(peer.port());
        ASSERT_TRUE(dm.shown->shown.empty()) << "start-up reported an error";
    }
    // Every login request answered with the same reply body.
    void answerLoginWith(const QString& body) {
        // Only frames beginning with "100001" get the reply; any other request gets an empty array
        // and so goes unanswered, as the second-attempt test relies on.
        peer.setResponder([body](const QByteArray& frame) {
            return frame.startsWith("100001") ? 전송프레임(코드_로그인, body) : QByteArray();
        });
    }

    FakePeer peer;
    DataModuleUnderTest dm;
};

TEST_F(DataModule, StartsWithDefaultsAndCreatesNoSettingsFile) {
    startAgainstPeer();
    // The file is removed only after start, so Load_INI runs against a missing file: it must fall
    // back to the default version and must not create the file.
    QFile::remove(dm.settingsPath());
    dm.ldm->Load_INI();
    EXPECT_EQ(로컬버젼, QStringLiteral("0.00.00.00"));
    EXPECT_FALSE(QFileInfo::exists(dm.settingsPath()));
    // 실행경로 is the executable's directory with a trailing slash.
    EXPECT_EQ(실행경로, dm.exeDir.path() + QLatin1Char('/'));
    ASSERT_NE(통신쓰레드, nullptr);
    EXPECT_TRUE(통신쓰레드->resumed());
    // The thread connects on its own after resuming, so the test polls until the peer has counted
    // exactly one connection.
    EXPECT_TRUE(waitUntil([&] { return peer.connections() == 1; }));
}

TEST_F(DataModule, SaveIniWritesTheLocalVersionBesideTheExecutable) {
    dm.writeSetting(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.00.00.01"));
    startAgainstPeer();
    EXPECT_EQ(로컬버젼, QStringLiteral("1.00.00.01"));
    로컬버젼 = QStringLiteral("2.00.00.00");
    dm.ldm->Save_INI();
    EXPECT_EQ(ProfileFile(dm.settingsPath())
                  .readString(QStringLiteral("general"), QStringLiteral("ver"), {}),
              QStringLiteral("2.00.00.00"));
    EXPECT_EQ(ProfileFile(dm.settingsPath())
                  .readString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), {}),
              QStringLiteral("127.0.0.1"));
}

TEST_F(DataModule, FailedFirstConnectIsReportedOnceAndShutdownIsPrompt) {
    const struct {
        const char* name;
        std::optional<QString> host;
    } cases[] = {{"refused", QStringLiteral("127.0.0.1")}, {"empty host", QString()}};
    for (const auto& c : cases) {
        // Each case gets a fresh module because each must make its own first connect and report
        // its own error.
        DataModuleUnderTest local;
        local.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"), *c.host);
        const quint16 port = freeLoopbackPort();
        local.start(port);
        ASSERT_EQ(local.shown->shown.size(), 1u) << c.name;
        EXPECT_EQ(local.shown->shown[0].kind, RecordingDialogs::Kind::ApplicationError) << c.name;
        // The box names where the launcher tried to go, and the communication log keeps it.
        const QString text = local.shown->shown[0].text;
        const QString where = QStringLiteral("%1 port %2").arg(*c.host).arg(port);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot connect to ") + where))
            << c.name << ": " << text.toStdString();
        EXPECT_TRUE(local.communicationLog().contains(text.toUtf8()))
            << c.name << ": " << local.communicationLog().constData();
        ASSERT_NE(통신쓰레드, nullptr);
        EXPECT_FALSE(통신쓰레드->resumed()) << c.name;
        QElapsedTimer t;
        t.start();
        // Destroying the data module must stop a thread that was never resumed within two seconds
        // and must also clear the shared 통신쓰레드 pointer.
        local.ldm.reset();
        EXPECT_LT(t.elapsed(), 2000)
            << c.name << ": a thread that never ran must not hold up the exit";
        EXPECT_EQ(통신쓰레드, nullptr);
    }
}

TEST_F(DataModule, LoginSendsTheSevenLinesInOrderLeavingEmptyOnesOut) {
    startAgainstPeer();
    answerLoginWith(QStringLiteral("블럭=0\r\n결과=성공\r\n"));
    현재아이디 = QStringLiteral(" 홍길동 ");
    // An empty password adds no line, which is why the expected list below has no password name.
    현재암호 = QString();
    EXPECT_TRUE(dm.ldm->로그인());
    ASSERT_EQ(peer.frames().size(), 1);
    const NameValueList body = requestBody(peer.frames()[0]);
    QStringList names;
    for (const QString& line : body.lines()) {
        // Only the part before the first '=' is kept, so the order of names can be compared.
        names << line.section(QLatin1Char('='), 0, 0);
    }
    QStringList expected{QStringLiteral("아이디")};
    // The address and computer-name lines depend on this machine: they are expected only when the
    // lookups return text, because empty values are left out.
    if (!내부아이피얻기().isEmpty()) {
        expected << QStringLiteral("내부아이피");
    }
    if (!컴퓨터이름얻기().isEmpty()) {
        expected << QStringLiteral("컴퓨터이름");
    }
    expected << QStringLiteral("컴퓨터시리얼") << QStringLiteral("사용중")
             << QStringLiteral("게임종류");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(body.value(QStringLiteral("아이디")), QStringLiteral(" 홍길동 ")) << "sent as typed";
    EXPECT_EQ(body.value(QStringLiteral("컴퓨터시리얼")),
              시리얼텍스트(볼륨시리얼얻기(QStringLiteral("C:\\"))));
    EXPECT_EQ(body.value(QStringLiteral("사용중")), QStringLiteral("1"));
    EXPECT_EQ(body.value(QStringLiteral("게임종류")), QStringLiteral("로그인"));
    EXPECT_TRUE(dm.shown->shown.empty());
}

// One login reply and what 로그인() must make of it: whether it is accepted and, if refused, which
// kind of box shows which text.
struct Verdict {
    const char* name;
    QString body;
    bool accepted;
    RecordingDialogs::Kind kind; // ignored when accepted
    QString boxText;
};

class LoginVerdict : public DataModule, public ::testing::WithParamInterface<Verdict> {};

TEST_P(LoginVerdict, ReadsBlockFirstThenResult) {
    const Verdict& v = GetParam();
    startAgainstPeer();
    answerLoginWith(v.body);
    현재아이디 = QStringLiteral("kim");
    현재암호 = QStringLiteral("pw");
    EXPECT_EQ(dm.ldm->로그인(), v.accepted);
    if (v.accepted) {
        EXPECT_TRUE(dm.shown->shown.empty());
        return;
    }
    ASSERT_EQ(dm.shown->shown.size(), 1u);
    const auto& box = dm.shown->shown[0];
    EXPECT_EQ(box.kind, v.kind);
    EXPECT_EQ(box.text, v.boxText);
    // Only self-closing boxes carry a caption and a time-out to check; these are 로그인 and 5000 ms.
    if (v.kind == RecordingDialogs::Kind::SelfClosing) {
        EXPECT_EQ(box.caption, QStringLiteral("로그인"));
        EXPECT_EQ(box.timeoutMs, 5000);
    }
}

// The text of the plain box shown when a reply cannot be read.
const QString kUnreadable = QStringLiteral("서버의 응답을 읽을 수 없습니다.");
using K = RecordingDialogs::Kind;

// The cases spell out the rule in the test name. 블럭 is read first and must be 0 or a false word in
// any letter case to pass; 1, -1 or TRUE refuse with the 결과 text. A missing or unparseable 블럭
// gives the unreadable box. Once 블럭 passes, only a 결과 of exactly 성공 is accepted, so a trailing
// space or a missing 결과 is a refusal showing that text.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginVerdict,
    ::testing::Values(
        Verdict{"accepted", QStringLiteral("블럭=0\r\n결과=성공\r\n"), true, K::Plain, {}},
        Verdict{"false_word", QStringLiteral("블럭=fAlSe\r\n결과=성공\r\n"), true, K::Plain, {}},
        Verdict{"blocked_with_success", QStringLiteral("블럭=1\r\n결과=성공\r\n"), false,
                K::SelfClosing, QStringLiteral("성공")},
        Verdict{"blocked_minus_one", QStringLiteral("블럭=-1\r\n결과=정지된 계정입니다.\r\n"),
                false, K::SelfClosing, QStringLiteral("정지된 계정입니다.")},
        Verdict{"blocked_true_word", QStringLiteral("블럭=TRUE\r\n결과=x\r\n"), false,
                K::SelfClosing, QStringLiteral("x")},
        Verdict{"success_with_space", QStringLiteral("블럭=0\r\n결과=성공 \r\n"), false,
                K::SelfClosing, QStringLiteral("성공 ")},
        Verdict{"no_result", QStringLiteral("블럭=0\r\n"), false, K::SelfClosing, QString()},
        Verdict{"refused", QStringLiteral("블럭=0\r\n결과=암호가 틀렸습니다.\r\n"), false,
                K::SelfClosing, QStringLiteral("암호가 틀렸습니다.")},
        Verdict{"no_block", QStringLiteral("결과=성공\r\n"), false, K::Plain, kUnreadable},
        Verdict{"bad_block", QStringLiteral("블럭=yes\r\n결과=성공\r\n"), false, K::Plain,
                kUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModule, UndecompressableReplyIsRefusedNotAccepted) {
    startAgainstPeer();
    // This reply starts like a login frame but its body is not compressed data, so it must be
    // refused with the unreadable box rather than read as success.
    peer.setResponder([](const QByteArray&) { return QByteArray("100001not zlib at all<End>"); });
    현재아이디 = QStringLiteral("kim");
    EXPECT_FALSE(dm.ldm->로그인());
    ASSERT_EQ(dm.shown->shown.size(), 1u);
    EXPECT_EQ(dm.shown->shown[0].kind, K::Plain);
    EXPECT_EQ(dm.shown->shown[0].text, kUnreadable);
}

TEST_F(DataModule, ReplyToTheSecondAttemptEndsTheLoginAfterTwoRequests) {
    startAgainstPeer();
    std::atomic<int> seen{0};
    // The first request goes unanswered and only the second gets a reply, so the login must
    // succeed after exactly two frames.
    peer.setResponder([&](const QByteArray&) {
        return ++seen == 2 ? 전송프레임(코드_로그인, QStringLiteral("블럭=0\r\n결과=성공"))
                           : QByteArray();
    });
    현재아이디 = QStringLiteral("kim");
    EXPECT_TRUE(dm.ldm->로그인());
    EXPECT_EQ(peer.frames().size(), 2);
}

TEST_F(DataModule, NoReplyGivesUpSilentlyAfterFourAttempts) {
    startAgainstPeer();
    현재아이디 = QStringLiteral("kim");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(dm.ldm->로그인());
    const qint64 took = t.elapsed();
    // The lower bound, 4 × 3000 + 3 × 100 = 12,300 ms, shows the call went through all four
    // attempts before giving up; 20,000 ms caps the run.
    EXPECT_GE(took, 4 * 3000 + 3 * 100);
    EXPECT_LT(took, 20000);
    // The frame count is polled rather than read once.
    EXPECT_TRUE(waitUntil([&] { return peer.frames().size() == 4; }));
    EXPECT_TRUE(dm.shown->shown.empty());
}

TEST_F(DataModule, VersionQueryKeepsTheLastAnswerWhenUnanswered) {
    startAgainstPeer();
    std::atomic<int> seen{0};
    peer.setResponder([&](const QByteArray& frame) {
        if (!frame.startsWith("120001")) {
            return QByteArray();
        }
        // The first version query gets a version and a file name, the second only a version, and
        // any later one gets no reply.
        switch (++seen) {
        case 1:
            return 전송프레임(코드_버젼,
                              QStringLiteral("버젼=1.02.00.00\r\n파일명=Merovan_102.zip\r\n"));
        case 2:
            return 전송프레임(코드_버젼, QStringLiteral("버젼=1.03.00.00\r\n"));
        default:
            return QByteArray();
        }
    });
    EXPECT_EQ(dm.ldm->버젼확인(), QStringLiteral("1.02.00.00"));
    EXPECT_EQ(서버파일명, QStringLiteral("Merovan_102.zip"));
    EXPECT_EQ(dm.ldm->버젼확인(), QStringLiteral("1.03.00.00"));
    EXPECT_EQ(서버파일명, QString()) << "a reply without the file name clears it";
    // When the query is unanswered, the call returns an empty string while 서버버젼 keeps the last
    // version received.
    EXPECT_EQ(dm.ldm->버젼확인(), QString());
    EXPECT_EQ(서버버젼, QStringLiteral("1.03.00.00"));
    peer.expectFrame(코드_버젼, QString()); // the query has an empty body
}

TEST_F(DataModule, ServerDateIsUtcAndFallsBackToLocalTime) {
    startAgainstPeer();
    std::atomic<int> seen{0};
    peer.setResponder([&](const QByteArray&) {
        return ++seen == 1 ? 전송프레임(코드_서버날짜, QStringLiteral("2026-12-12T09:00:00+09:00"))
                           : QByteArray();
    });
    // 09:00 at +09:00 is midnight UTC on the same day, so the reply's offset must be converted,
    // not dropped.
    EXPECT_EQ(dm.ldm->오늘날짜(), QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC));
    const QDateTime before = QDateTime::currentDateTime();
    // The second query is unanswered, so the date falls back to the local clock; before is taken
    // first so the result can be checked not to be older.
    const QDateTime fallback = dm.ldm->오늘날짜();
    EXPECT_EQ(fallback.timeSpec(), Qt::LocalTime);
    EXPECT_GE(fallback, before);
}

} // namespace
