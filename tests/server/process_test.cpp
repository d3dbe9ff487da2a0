// The real programs: dorvan-memberd as an operator runs it, dorvan-admin.

#include "fresh_store.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(Memberd, SigtermAnswersWhatIsInFlightAndExitsZero) {
    const QString db = freshStore();
    const QString password = QStringLiteral("zebra-horse-42");
    // The password goes in on standard input followed by a newline, the same way the other admin
    // calls in these tests give it.
    ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"),
                        QStringLiteral("kim")},
                       password.toUtf8() + "\n")
                  .exitCode,
              0);
    MemberdProcess memberd({QStringLiteral("--db"), db});
    FrameClient client(memberd.port());
    // Four good logins from PC-0 to PC-3 and then one wrong password, all in one write, so that
    // all five are already with the server when the signal arrives.
    QByteArray burst;
    for (int i = 0; i < 4; ++i) {
        burst += 전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), password,
                                                   QStringLiteral("PC-%1").arg(i)));
    }
    burst +=
        전송프레임(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("wrong-password")));
    client.sendRaw(burst);
    // The signal is sent only once a login has been logged, so the requests are being handled and
    // not still unread on the socket.
    ASSERT_TRUE(memberd.waitForLog(QStringLiteral("login ok")));
    ASSERT_EQ(::kill(pid_t(memberd.pid()), SIGTERM), 0);
    // All five must still be answered, in the order they were sent: replies 0 to 3 are 성공 and
    // reply 4 is 로그인실패.
    for (int i = 0; i < 5; ++i) {
        const auto r = client.receive(30'000);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value(QStringLiteral("결과")), i < 4 ? 결과문::성공 : 결과문::로그인실패);
    }
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(memberd.stop(), 0);
    // The log must show each shutdown step, and it must show neither password, the right one or
    // the wrong one.
    const QString log = memberd.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("SIGTERM received")));
    EXPECT_TRUE(log.contains(QStringLiteral("no longer accepting")));
    EXPECT_TRUE(log.contains(QStringLiteral("stopped; store closed")));
    EXPECT_FALSE(log.contains(password));
    EXPECT_FALSE(log.contains(QStringLiteral("wrong-password")));
}

// --connections-per-second 1000 lifts the per-address rate, so the pause expected below comes from
// descriptors running out and not from that rate.
TEST(Memberd, RunningOutOfDescriptorsPausesAcceptingOnly) {
    // A hundred connections at once from one address: more than it may open a second.
    MemberdProcess memberd({QStringLiteral("--db"), freshStore(),
                            QStringLiteral("--connections-per-second"), QStringLiteral("1000")},
                           QProcessEnvironment::systemEnvironment(), 64);
    // The clients are held through unique_ptr, so erasing them below destroys them and closes
    // their sockets.
    std::vector<std::unique_ptr<FrameClient>> clients;
    // The kernel completes connections into the backlog even when the server cannot accept.
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<FrameClient>(memberd.port()));
    }
    ASSERT_TRUE(memberd.waitForLog(QStringLiteral("accept paused")));
    // Served while paused: a connection it already has.
    clients.front()->send(코드_버젼);
    // The first client was connected before the pause, and it must still get a reply; the log is
    // printed if it does not.
    ASSERT_TRUE(clients.front()->receive()) << memberd.logText().toStdString();
    // Freeing descriptors lets the waiting connections in; every one is then served.
    clients.erase(clients.begin(), clients.begin() + 75);
    // Every request is written before any reply is read, so the server has all 25 to answer at
    // once.
    for (auto& c : clients) {
        c->send(코드_서버날짜);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        const auto r = clients[i]->receive(30'000);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->code, 코드_서버날짜);
    }
    EXPECT_EQ(memberd.stop(), 0);
}

// Building a reply can fail (compression, memory running out): on the I/O thread or on a
// worker, that costs the one connection and never the server.
TEST(Memberd, AReplyThatCannotBeBuiltClosesThatConnectionOnly) {
    // --fail-replies takes a comma-separated list of codes; here the date and login replies fail
    // to build, while the version reply used by the bystander still works.
    MemberdProcess memberd({QStringLiteral("--db"), freshStore(), QStringLiteral("--fail-replies"),
                            코드_서버날짜 + QLatin1Char(',') + 코드_로그인});
    // The bystander connects before the failing cases and stays open through all of them, so it
    // shows that the server as a whole goes on.
    FrameClient bystander(memberd.port());
    const struct {
        const char* what;
        QString code;
        QString body;
    } cases[] = {
        {"answered on the I/O thread", 코드_서버날짜, {}},
        {"answered by a worker", 코드_로그인,
         loginBody(QStringLiteral("kim"), QStringLiteral("pw"))},
    };
    // No account kim exists in this fresh store, which does not matter: the login reply fails to
    // be built whatever its result would be.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameClient client(memberd.port());
        client.send(c.code, c.body);
        // Only the connection whose reply failed is closed, and the log names the code that
        // failed.
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(memberd.waitForLog(
            QStringLiteral("(could not answer: injected failure building a %1 reply)").arg(c.code)))
            << memberd.logText().toStdString();
        // After each case, the untouched connection must still get a version reply.
        bystander.send(코드_버젼);
        const auto r = bystander.receive();
        ASSERT_TRUE(r) << memberd.logText().toStdString();
        EXPECT_EQ(r->code, 코드_버젼);
    }
    EXPECT_EQ(memberd.stop(), 0);
}

// The log writer's thread fails a round (memory running out while it joins the lines): the
// lines of that round still come out, and the server and its log go on.
TEST(Memberd, AFailedLogRoundLosesNoLineAndEndsNothing) {
    // The failure is injected into the log writer's rounds through --fail-log-rounds.
    MemberdProcess memberd({QStringLiteral("--db"), freshStore(),
                            QStringLiteral("--fail-log-rounds"), QStringLiteral("2")});
    // The report of the failure is itself read from the log, so it already shows that lines still
    // come out after the failed round.
    EXPECT_TRUE(
        memberd.waitForLog(QStringLiteral("log writer failed (injected failure); going on")))
        << memberd.logText().toStdString();
    FrameClient client(memberd.port());
    client.send(코드_버젼);
    const auto r = client.receive();
    ASSERT_TRUE(r) << memberd.logText().toStdString();
    EXPECT_EQ(r->code, 코드_버젼);
    // The connection line is logged after the failed round, so the log writer is still at work.
    EXPECT_TRUE(memberd.waitForLog(QStringLiteral("connected"))) << memberd.logText().toStdString();
    EXPECT_EQ(memberd.stop(), 0);
}

// What a launcher reports about its machine is logged in quotes; a quote in a computer name
// cannot close the field and add a peer address of its own choosing.
TEST(Memberd, ReportedValuesCannotForgeLogFields) {
    const QString db = freshStore();
    ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"),
                        QStringLiteral("kim")},
                       "zebra-horse-42\n")
                  .exitCode,
              0);
    MemberdProcess memberd({QStringLiteral("--db"), db});
    FrameClient client(memberd.port());
    // The computer name holds two double quotes and a fake peer= field between them, which is what
    // the log quoting has to withstand.
    client.send(
        코드_로그인,
        requestBody({{QStringLiteral("아이디"), QStringLiteral("kim")},
                     {QStringLiteral("암호"), QStringLiteral("zebra-horse-42")},
                     {QStringLiteral("컴퓨터이름"), QStringLiteral("PC\" peer=203.0.113.9 x=\"")},
                     {QStringLiteral("사용중"), QStringLiteral("1")}}));
    const auto r = client.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::성공);
    ASSERT_TRUE(memberd.waitForLog(QStringLiteral("login ok")));
    EXPECT_EQ(memberd.stop(), 0);
    // Only the last line containing "login ok" is kept.
    QString line;
    for (const QString& l : memberd.logText().split(QLatin1Char('\n'))) {
        if (l.contains(QStringLiteral("login ok"))) {
            line = l;
        }
    }
    // Outside the quoted values the line has its own fields only: one peer.
    QString unquoted = line;
    // Each double-quoted span is removed; the quotes inside the name are written as \x22 and so do
    // not end a span, which means the whole name goes with it and only the line's own peer field
    // can remain.
    unquoted.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
    EXPECT_EQ(unquoted.count(QStringLiteral(" peer=")), 1) << line.toStdString();
    // The escaped form shows each quote in the name turned into the four characters \x22 inside a
    // single quoted value.
    EXPECT_TRUE(line.contains(QStringLiteral("name=\"PC\\x22 peer=203.0.113.9 x=\\x22\"")))
        << line.toStdString();
}

TEST(Memberd, DateCarriesTheServersUtcOffset) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TZ is set only in the server's environment; Seoul keeps +09:00 all year, so the expected
    // offset does not depend on the date the test runs.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Seoul"));
    MemberdProcess memberd({QStringLiteral("--db"), freshStore()}, env);
    FrameClient client(memberd.port());
    client.send(코드_서버날짜);
    const auto r = client.receive();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->body.endsWith(QStringLiteral("+09:00"))) << r->body.toStdString();
    EXPECT_EQ(memberd.stop(), 0);
}

// --help must print to standard output and exit 0, and it must mention each topic listed below.
TEST(Memberd, HelpDocumentsBehaviourAndBadArgumentsFail) {
    QProcess p;
    p.start(programPath(QStringLiteral("dorvan-memberd")), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30'000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0);
    for (const QString& topic :
         {QStringLiteral("unknown six-digit code"), QStringLiteral("does not inflate"),
          QStringLiteral("64 KiB"), QStringLiteral("--max-failures"), QStringLiteral("SIGTERM"),
          QStringLiteral("file descriptors"), QStringLiteral("--history-days"),
          QStringLiteral("--history-per-id")}) {
        EXPECT_TRUE(help.contains(topic)) << topic.toStdString();
    }
    // Each bad command line runs as its own process and must exit with 2: a listen value that is
    // not an address, a negative worker count, zero history days, a history count that is not a
    // number, and a stray positional argument.
    for (const QStringList& args :
         {QStringList{QStringLiteral("--listen"), QStringLiteral("nonsense")},
          QStringList{QStringLiteral("--workers"), QStringLiteral("-3")},
          QStringList{QStringLiteral("--history-days"), QStringLiteral("0")},
          QStringList{QStringLiteral("--history-per-id"), QStringLiteral("many")},
          QStringList{QStringLiteral("stray")}}) {
        QProcess bad;
        bad.start(programPath(QStringLiteral("dorvan-memberd")), args);
        ASSERT_TRUE(bad.waitForFinished(30'000));
        EXPECT_EQ(bad.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// Each test gets its own fresh database when the fixture is built, and 실행 puts --db with that
// database in front of the given arguments.
class Admin : public ::testing::Test {
protected:
    AdminResult 실행(QStringList args, const QByteArray& input = {}) {
        return runAdmin(QStringList{QStringLiteral("--db"), db} + args, input);
    }
    QString db = freshStore();
};

TEST_F(Admin, ManagesAccountsThatTheServerThenAccepts) {
    EXPECT_EQ(실행({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim"),
                    QStringLiteral("--phone"), QStringLiteral("01098765432"),
                    QStringLiteral("--recommender"), QStringLiteral("수원")},
                   "first-pass\n")
                  .exitCode,
              0);
    EXPECT_EQ(실행({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("kim")},
                   "second-pass\n")
                  .exitCode,
              0);
    EXPECT_EQ(
        실행({QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("kim")}).exitCode, 0);
    // The list output is tab-separated: ID, status, phone and recommender come first, in that
    // order.
    const AdminResult list = 실행({QStringLiteral("user"), QStringLiteral("list")});
    EXPECT_TRUE(list.output.startsWith(QStringLiteral("kim\tblocked\t01098765432\t수원\t")))
        << list.output.toStdString();

    MemberdProcess memberd({QStringLiteral("--db"), db});
    FrameClient client(memberd.port());
    // A blocked account still gets a login reply, and its 블럭 field is 1.
    client.send(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("second-pass")));
    auto r = client.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value(QStringLiteral("블럭")), QStringLiteral("1"));
    // The account is unblocked while the server is running, and the next login on the same
    // connection sees the change.
    EXPECT_EQ(
        실행({QStringLiteral("user"), QStringLiteral("unblock"), QStringLiteral("kim")}).exitCode,
        0);
    client.send(코드_로그인, loginBody(QStringLiteral("kim"), QStringLiteral("second-pass"),
                                       QStringLiteral("PC-7")));
    r = client.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, QStringLiteral("블럭=0\r\n결과=성공\r\n"));
    EXPECT_EQ(memberd.stop(), 0);

    // show runs after the server has stopped, and its login history has tab-separated fields: the
    // 성공 login from PC-7 with its address, and an entry carrying 블럭 from the login made while
    // blocked.
    const AdminResult show =
        실행({QStringLiteral("user"), QStringLiteral("show"), QStringLiteral("kim")});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_TRUE(show.output.contains(QStringLiteral("status: active")));
    EXPECT_TRUE(show.output.contains(QStringLiteral("\t성공\t10.1.2.3\tPC-7\t")))
        << show.output.toStdString();
    EXPECT_TRUE(show.output.contains(QStringLiteral("\t블럭\t"))) << show.output.toStdString();
}

TEST_F(Admin, RecommendersAndReleases) {
    // A fresh store already lists 수원, which is why removing it succeeds and the list then holds 부산
    // alone.
    EXPECT_EQ(실행({QStringLiteral("recommender"), QStringLiteral("add"), QStringLiteral("부산")})
                  .exitCode,
              0);
    EXPECT_EQ(
        실행({QStringLiteral("recommender"), QStringLiteral("remove"), QStringLiteral("수원")})
            .exitCode,
        0);
    EXPECT_EQ(실행({QStringLiteral("recommender"), QStringLiteral("list")}).output,
              QStringLiteral("부산\n"));
    EXPECT_EQ(실행({QStringLiteral("release"), QStringLiteral("show")}).output,
              QStringLiteral("no release set\n"));
    EXPECT_EQ(실행({QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0.7"),
                    QStringLiteral("merovan-1.0.7.zip")})
                  .exitCode,
              0);
    EXPECT_EQ(실행({QStringLiteral("release"), QStringLiteral("show")}).output,
              QStringLiteral("version: 1.0.7\nfile: merovan-1.0.7.zip\n"));

    MemberdProcess memberd({QStringLiteral("--db"), db});
    FrameClient client(memberd.port());
    client.send(코드_버젼);
    auto r = client.receive();
    ASSERT_TRUE(r);
    // The version reply body is key=value lines, each ending in CRLF.
    EXPECT_EQ(r->body, QStringLiteral("버젼=1.0.7\r\n파일명=merovan-1.0.7.zip\r\n"));
    client.send(코드_회원가입,
                requestBody({{QStringLiteral("아이디"), QStringLiteral("lee")},
                             {QStringLiteral("암호"), QStringLiteral("secret99")},
                             {QStringLiteral("전화번호"), QStringLiteral("01098765432")},
                             {QStringLiteral("추천인"), QStringLiteral("수원")}}));
    r = client.receive();
    ASSERT_TRUE(r);
    // 수원 was removed above, so a sign-up naming it gets 추천인모름 from the running server.
    EXPECT_EQ(r->value(QStringLiteral("결과")), 결과문::추천인모름);
    EXPECT_EQ(memberd.stop(), 0);
}

// One refused admin call: a name used in failure messages, the arguments after --db, the text for
// standard input, and the exit code expected.
struct BadAdminCase {
    const char* name;
    QStringList args;
    QByteArray input;
    int exitCode;
};

// Malformed input exits with 2, and well-formed requests that the store refuses, such as a taken
// ID, a missing user or a duplicate recommender, exit with 1.
TEST_F(Admin, BadInputGetsAClearErrorAndNonZeroExit) {
    ASSERT_EQ(
        실행({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")}, "secret99\n")
            .exitCode,
        0);
    // For example, "short_password" gives a three-character password, and "not_code_page_949" uses
    // an ID with an emoji, which lies outside code page 949.
    const BadAdminCase cases[] = {
        {"no_command", {}, {}, 2},
        {"unknown_group", {QStringLiteral("frobnicate")}, {}, 2},
        {"unknown_subcommand",
         {QStringLiteral("user"), QStringLiteral("explode"), QStringLiteral("kim")},
         {},
         2},
        {"missing_argument", {QStringLiteral("user"), QStringLiteral("block")}, {}, 2},
        {"unknown_option",
         {QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--all")},
         {},
         2},
        {"bad_id",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("a=b")},
         "secret99\n",
         2},
        {"short_password",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("lee")},
         "123\n",
         2},
        {"bad_phone",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("lee"),
          QStringLiteral("--phone"), QStringLiteral("0212345678")},
         "secret99\n",
         2},
        {"unknown_recommender",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("lee"),
          QStringLiteral("--recommender"), QStringLiteral("부산")},
         "secret99\n",
         2},
        {"not_code_page_949",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("lee😀")},
         "secret99\n",
         2},
        // Release names every launcher would refuse: one plain file name, not its own files.
        {"release_in_a_folder",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QStringLiteral("a/b.zip")},
         {},
         2},
        {"release_hidden",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QStringLiteral(".x.zip")},
         {},
         2},
        {"release_settings_file",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QStringLiteral("zul_dorvan.INI")},
         {},
         2},
        {"release_with_a_line_break",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QStringLiteral("new\nviewer.zip")},
         {},
         2},
        {"release_too_long",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QString(248, u'a')},
         {},
         2},
        // A version whose signature's comment would read as another release's, or a delta's.
        {"release_version_with_a_space",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("2.0 from=1.0"),
          QStringLiteral("M.zip.from-1.0.delta")},
         {},
         2},
        {"taken_id",
         {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")},
         "secret99\n",
         1},
        {"no_such_user",
         {QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("nobody")},
         {},
         1},
        {"no_such_user_show",
         {QStringLiteral("user"), QStringLiteral("show"), QStringLiteral("nobody")},
         {},
         1},
        {"no_such_user_passwd",
         {QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("nobody")},
         "secret99\n",
         1},
        {"recommender_twice",
         {QStringLiteral("recommender"), QStringLiteral("add"), QStringLiteral("수원")},
         {},
         1},
        {"recommender_absent",
         {QStringLiteral("recommender"), QStringLiteral("remove"), QStringLiteral("부산")},
         {},
         1},
        {"release_with_folder",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0"),
          QStringLiteral("../evil.zip")},
         {},
         2},
        {"release_missing_file",
         {QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.0")},
         {},
         2},
    };
    // Every refusal must also write an error that starts with the program's name.
    for (const BadAdminCase& c : cases) {
        const AdminResult r = 실행(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.errors.toStdString();
        EXPECT_TRUE(r.errors.startsWith(QStringLiteral("dorvan-admin: "))) << c.name;
    }
    // After all the cases the user list holds a single line, kim, so none of the refused calls
    // added an account.
    EXPECT_EQ(
        실행({QStringLiteral("user"), QStringLiteral("list")}).output.count(QLatin1Char('\n')), 1);
    // A store path under a directory that does not exist cannot be opened, which gives exit code 1
    // and a message saying so.
    const AdminResult unreachable =
        runAdmin({QStringLiteral("--db"), QStringLiteral("/nonexistent/dir/x.sqlite"),
                  QStringLiteral("user"), QStringLiteral("list")});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.errors.contains(QStringLiteral("cannot open the store")))
        << unreachable.errors.toStdString();
}

} // namespace
