// The login window as a user drives it: keyboard, buttons, the server's answers, closing.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "tests/support/launcher_fixture.h"
#include "tests/ui/what_a_screen_reader_hears.h"
#include "tests/ui/what_a_user_sees.h"
#include "ui/status_progress_bar.h"
#include "ui/회원가입.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Kind = RecordingDialogs::Kind;
// The one error text that both Return in the password field and the 로그인 button show when either
// field is empty.
const QString kFieldsEmpty = QStringLiteral("아이디 또는 암호를 입력해 주십시오.");

// Each helper looks its control up by object name in form when it is called, so it follows a form
// that a later open() replaced.
class LoginWindow : public LauncherTest {
protected:
    QLineEdit* id() { return find<QLineEdit>(form.get(), "에디트_아이디"); }
    QLineEdit* password() { return find<QLineEdit>(form.get(), "에디트_암호"); }
    QPushButton* button(const char* name) { return find<QPushButton>(form.get(), name); }
    // Sets both fields with setText rather than key events, so no Return or Enter reaches the
    // window while typing.
    void type(const QString& idText, const QString& passwordText) {
        id()->setText(idText);
        password()->setText(passwordText);
    }
};

TEST_F(LoginWindow, ControlsWhereTheyBelong) {
    startMemberd();
    open(memberd->port());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dorvan 로그인"));
    // Exact pixels of the fixed layout: a font or skin change that moves any control fails this
    // test and the table below.
    EXPECT_EQ(form->size(), QSize(307, 189));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    struct Control {
        const char* name;
        QPoint at;
        QSize size; // width 0: sized to its text; height 0: the control's own height
        QString text;
        bool captionFont;
    };
    const Control controls[] = {
        {"cxLabel1", {22, 41}, {}, QStringLiteral("아이디"), true},
        {"cxLabel2", {22, 77}, {}, QStringLiteral("암  호"), true},
        {"에디트_아이디", {83, 40}, {203, 0}, QStringLiteral("아이디를 입력해 주십시오."), false},
        {"에디트_암호", {83, 76}, {203, 0}, QStringLiteral("암호를 입력해 주십시오."), false},
        {"버튼_로그인", {16, 118}, {87, 41}, QStringLiteral("로그인"), true},
        {"버튼_회원가입", {117, 118}, {87, 41}, QStringLiteral("회원가입"), true},
        {"버튼_취소", {212, 118}, {87, 41}, QStringLiteral("취 소"), true},
        {"진행바_파일다운로드", {4, 165}, {299, 0}, QStringLiteral("0%"), false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = find<QWidget>(form.get(), c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), c.at);
        if (c.size.width() > 0) {
            EXPECT_EQ(w->width(), c.size.width());
        }
        if (c.size.height() > 0) {
            EXPECT_EQ(w->height(), c.size.height());
        }
        EXPECT_EQ(what_a_user_sees::shownText(w).text, c.text);
        // Caption-font controls expect 16 px bold; the fields and the bar expect 11 px regular.
        EXPECT_EQ(w->font().pixelSize(), c.captionFont ? 16 : 11);
        EXPECT_EQ(w->font().bold(), c.captionFont);
    }
    what_a_user_sees::expectEveryTextShownWhole(form.get());
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);

    // Focus starts in the ID field and Tab walks the documented order.
    QTRY_COMPARE(QApplication::focusWidget(), id());
    // Tab order is not the on-screen order: 취소 comes before 회원가입, and the last Tab wraps back to
    // the ID field.
    const char* order[] = {"에디트_암호", "버튼_로그인", "버튼_취소", "버튼_회원가입",
                           "에디트_아이디"};
    for (const char* next : order) {
        // Each Tab goes to whatever has focus now, so one wrong step shifts every expectation
        // after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(next));
    }
}

// Read through the accessibility bridge: the window by its caption as a window, each field by
// the label beside it, each button by its caption as one word, the bar by what it shows.
TEST_F(LoginWindow, EveryControlIsNamedForAScreenReader) {
    startMemberd();
    open(memberd->port());
    using what_a_screen_reader_hears::heard;
    struct Expected {
        const char* name; // empty: the window
        QAccessible::Role role;
        QString heard;
        QStringList labelledBy;
    };
    // The labels show 암  호 and 취 소 with spaces, but what is heard has none; only the two fields
    // list a label in labelledBy.
    const Expected controls[] = {
        {"", QAccessible::Window, QStringLiteral("Dorvan 로그인"), {}},
        {"cxLabel1", QAccessible::StaticText, QStringLiteral("아이디"), {}},
        {"cxLabel2", QAccessible::StaticText, QStringLiteral("암호"), {}},
        {"에디트_아이디", QAccessible::EditableText, QStringLiteral("아이디"), {"아이디"}},
        {"에디트_암호", QAccessible::EditableText, QStringLiteral("암호"), {"암호"}},
        {"버튼_로그인", QAccessible::Button, QStringLiteral("로그인"), {}},
        {"버튼_회원가입", QAccessible::Button, QStringLiteral("회원가입"), {}},
        {"버튼_취소", QAccessible::Button, QStringLiteral("취소"), {}},
        {"진행바_파일다운로드", QAccessible::ProgressBar, QStringLiteral("0%"), {}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.name);
        // An empty name selects the form itself instead of a child lookup.
        QWidget* w = *c.name ? find<QWidget>(form.get(), c.name) : form.get();
        ASSERT_NE(w, nullptr);
        const auto h = heard(w);
        EXPECT_EQ(h.role, c.role);
        EXPECT_EQ(h.name, c.heard);
        EXPECT_EQ(h.labelledBy, c.labelledBy);
    }
    // The ID field's description is the same prompt the layout test expects shown in the empty
    // field.
    EXPECT_EQ(heard(id()).description, QStringLiteral("아이디를 입력해 주십시오."));
    EXPECT_TRUE(heard(password()).password);
    EXPECT_FALSE(heard(id()).password);

    auto* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    // Maximum 200 and position 50 give 50 / 200 = 25%; once a status text is set it is heard
    // instead, even after the position moves to 100, while the value interface still reports 100 /
    // 200 = 0.5.
    bar->setMaximum64(200);
    bar->setPosition64(50);
    EXPECT_EQ(heard(bar).name, QStringLiteral("25%"));
    bar->setStatusText(QStringLiteral("Merovan_2.zip 다운로드중"));
    EXPECT_EQ(heard(bar).name, QStringLiteral("Merovan_2.zip 다운로드중"));
    bar->setPosition64(100);
    EXPECT_EQ(heard(bar).name, QStringLiteral("Merovan_2.zip 다운로드중"));
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble() / value->maximumValue().toDouble(), 0.5);
}

TEST_F(LoginWindow, StatusTextReplacesThePercentage) {
    startMemberd();
    open(memberd->port());
    auto* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    // 8'000'000'000 does not fit in 32 bits, so this shows whether the percentage keeps 64-bit
    // values: 2'000'000'000 / 8'000'000'000 = 25%.
    bar->setMaximum64(8'000'000'000); // beyond 32 bits
    bar->setPosition64(2'000'000'000);
    EXPECT_EQ(bar->text(), QStringLiteral("25%"));
    // With the size unknown the bar shows 0% rather than a ratio.
    bar->setMaximum64(-1); // size unknown
    EXPECT_EQ(bar->text(), QStringLiteral("0%"));
    // A status text that holds a percent sign is shown as given, not taken for the percentage.
    bar->setStatusText(QStringLiteral("100%_판.zip 다운로드중"));
    EXPECT_EQ(bar->text(), QStringLiteral("100%_판.zip 다운로드중"));
}

TEST_F(LoginWindow, EnterMovesFromIdToPasswordAndLogsInFromPassword) {
    startMemberd();
    open(memberd->port());
    QTest::keyClicks(id(), QStringLiteral("kim"));
    // Return in the ID field only moves focus; the server's log then holds no login line.
    QTest::keyClick(id(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), password());
    EXPECT_EQ(serverLogged(QStringLiteral("login")), 0) << "Enter in the ID field never logs in";

    QTest::keyClicks(password(), QStringLiteral("wrong-one"));
    // Key_Enter in the password field logs in just as Return does; the refusal is one self-closing
    // box captioned 로그인 that lasts 5000 ms.
    QTest::keyClick(password(), Qt::Key_Enter);
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::SelfClosing);
    EXPECT_EQ(shown->shown[0].text, 결과문::로그인실패);
    EXPECT_EQ(shown->shown[0].caption, QStringLiteral("로그인"));
    EXPECT_EQ(shown->shown[0].timeoutMs, 5000);
    EXPECT_TRUE(form->isVisible()) << "a refused login leaves the window open";
    // A refusal keeps the typed ID and leaves the login button enabled for another try.
    EXPECT_EQ(id()->text(), QStringLiteral("kim"));
    EXPECT_TRUE(button("버튼_로그인")->isEnabled());
}

TEST_F(LoginWindow, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    startMemberd();
    open(memberd->port());
    // Each case leaves at least one field empty: no ID, no password, or neither.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("secret")},
        {QStringLiteral("kim"), QString()},
        {QString(), QString()},
    };
    for (const auto& [idText, passwordText] : cases) {
        // Cleared per case, so the count of two below belongs to this case alone.
        shown->shown.clear();
        type(idText, passwordText);
        // Return in the password field and a click on 로그인 each raise the same error, hence two
        // boxes per case.
        QTest::keyClick(password(), Qt::Key_Return);
        QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
        ASSERT_EQ(shown->shown.size(), 2u);
        for (const auto& s : shown->shown) {
            EXPECT_EQ(s.kind, Kind::Error);
            EXPECT_EQ(s.text, kFieldsEmpty);
            EXPECT_EQ(s.buttons, Dialogs::Buttons::Ok);
        }
    }
    // After all three cases no current ID was set and the server logged no login.
    EXPECT_TRUE(현재아이디.isEmpty());
    EXPECT_EQ(serverLogged(QStringLiteral("login")), 0);
}

TEST_F(LoginWindow, BlockedAccountGetsTheServersText) {
    startMemberd();
    open(memberd->port());
    // park is an account the server refuses as blocked; its text comes as a self-closing box and
    // the window stays.
    type(QStringLiteral("park"), QStringLiteral("secret-park"));
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::SelfClosing);
    EXPECT_EQ(shown->shown[0].text, 결과문::블럭됨);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(LoginWindow, SpacesOnlyPasswordIsSentAsTypedAndStartsTheViewer) {
    startMemberd();
    // Adds the account blank to the member store, with six spaces and a newline as the admin
    // input.
    store.admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("blank")},
                "      \n");
    installStubViewer();
    open(memberd->port());
    type(QStringLiteral("  blank "), QStringLiteral("      "));
    // The login carries the ID as typed; the server knows "blank", not "  blank ".
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    // A single refusal box, not an error: the spaced ID reached the server unchanged and matched
    // no account.
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].text, 결과문::로그인실패);

    shown->shown.clear();
    type(QStringLiteral("blank"), QStringLiteral("      "));
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    // An empty box list means the spaces-only password was accepted.
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text.toStdString();
    EXPECT_FALSE(form->isVisible()) << "the window closes once the viewer is started";
    // Working directory, then the words of the command line: the password trims to nothing.
    const QStringList run = viewerRun();
    // Three words: the directory, the ID and a number; the blank password left no word of its own.
    ASSERT_EQ(run.size(), 3) << run.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QDir(run[0]).canonicalPath(), QDir(exeDir.path()).canonicalPath());
    EXPECT_EQ(run[1], QStringLiteral("blank"));
    // The third word is only required to be a positive number.
    EXPECT_GT(run[2].toULongLong(), 0u);
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")),
              QStringLiteral("0.00.00.00"));
}

TEST_F(LoginWindow, InputsAreDisabledWhileTheLoginWaitsAndClosingThenEndsIt) {
    FakePeer peer;
    open(peer.port());
    installStubViewer();
    type(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    bool checked = false;
    // The timer fires while the login click below is still inside its wait, which is what lets it
    // inspect the form in the middle of a login.
    QTimer::singleShot(300, form.get(), [&] {
        EXPECT_FALSE(id()->isEnabled());
        EXPECT_FALSE(password()->isEnabled());
        EXPECT_FALSE(button("버튼_로그인")->isEnabled());
        EXPECT_FALSE(button("버튼_회원가입")->isEnabled());
        EXPECT_TRUE(button("버튼_취소")->isEnabled());
        // A second Enter while waiting starts nothing.
        QTest::keyClick(password(), Qt::Key_Return);
        // Cancelling closes the window first, and only then does the peer inject an accepted
        // reply, so the reply reaches a closed window.
        QTest::mouseClick(button("버튼_취소"), Qt::LeftButton);
        EXPECT_FALSE(form->isVisible());
        peer.inject(전송프레임(코드_로그인, QStringLiteral("블럭=0\r\n결과=성공\r\n")));
        checked = true;
    });
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    // checked proves the timer ran before mouseClick returned, that is, during the login's wait.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(shown->shown.empty());
    // The accepted login went on to nothing: no version query, no viewer.
    const QList<QByteArray> frames = peer.frames();
    // One frame, the login: the accepted reply led to no version query, and viewerRun(500) waits
    // half a second for a viewer that must not start.
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames[0].startsWith(코드_로그인.toLatin1()));
    EXPECT_TRUE(viewerRun(500).isEmpty());
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")),
              QStringLiteral("0.00.00.00"));
}

TEST_F(LoginWindow, EveryWayOfClosingSavesTheSettings) {
    startMemberd();
    for (const char* how : {"close box", "cancel button"}) {
        SCOPED_TRACE(how);
        // Each pass deletes the settings file and clears 로컬버젼 before opening, so the Ver read back
        // can only come from this pass's close.
        QFile::remove(settingsPath());
        로컬버젼.clear();
        open(memberd->port());
        // Set after open, so the value written at close differs from anything read at open.
        로컬버젼 = QStringLiteral("1.02.03.04");
        if (QByteArray(how) == "close box") {
            form->close();
        } else {
            QTest::mouseClick(button("버튼_취소"), Qt::LeftButton);
        }
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")),
                  QStringLiteral("1.02.03.04"));
        EXPECT_TRUE(shown->shown.empty());
        // Both are released at the end of each pass, so the next open starts with a new window and
        // a new ldm.
        form.reset();
        ldm.reset();
    }
}

TEST_F(LoginWindow, UnwritableSettingsFileIsReportedAndTheWindowStillCloses) {
    startMemberd();
    open(memberd->port());
    // With the file read-only for owner and group, the save at close fails; it is reported as one
    // ApplicationError box and the window closes regardless.
    QFile(settingsPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    form->close();
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(shown->shown[0].text.startsWith(QStringLiteral("Unable to write to ")));
}

TEST_F(LoginWindow, ServerDownAtStartIsReportedOnceThenTheWindowWorks) {
    quint16 unused;
    {
        FakePeer closed; // a port that was just free
        // The port outlives the peer, so open() then connects to a port where nothing listens.
        unused = closed.port();
    }
    open(unused);
    // Exactly one error box at start, yet the window stays shown with focus in the ID field.
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].kind, Kind::ApplicationError);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), id());
}

TEST_F(LoginWindow, SignUpWindowClosedWithoutRequestLeavesTheFields) {
    startMemberd();
    open(memberd->port());
    type(QStringLiteral("typed"), QStringLiteral("pw"));
    // The handler runs on the sign-up window once the 회원가입 click below shows it; here it cancels
    // at once.
    whenModal<T폼_회원가입>([](T폼_회원가입* w) { w->버튼_취소->click(); });
    QTest::mouseClick(button("버튼_회원가입"), Qt::LeftButton);
    // With no earlier login, a cancelled sign-up keeps the fields and sends no login.
    EXPECT_EQ(id()->text(), QStringLiteral("typed"));
    EXPECT_EQ(password()->text(), QStringLiteral("pw"));
    EXPECT_EQ(serverLogged(QStringLiteral("login")), 0);
}

TEST_F(LoginWindow, SignUpWindowClosedAfterAnEarlierLoginRetriesThatLogin) {
    startMemberd();
    open(memberd->port());
    type(QStringLiteral("kim"), QStringLiteral("first-try"));
    // The first login is refused and the fields are then retyped, so the text that comes back
    // shows which login the window repeats.
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    type(QStringLiteral("other"), QStringLiteral("other-pw"));
    shown->shown.clear();
    // Closing with the close box rather than 취소 after a refused login brings back kim and
    // first-try and sends that login again.
    whenModal<T폼_회원가입>([](T폼_회원가입* w) { w->close(); });
    QTest::mouseClick(button("버튼_회원가입"), Qt::LeftButton);
    EXPECT_EQ(id()->text(), QStringLiteral("kim"));
    EXPECT_EQ(password()->text(), QStringLiteral("first-try"));
    ASSERT_EQ(shown->shown.size(), 1u) << "the earlier login ran again";
    EXPECT_EQ(shown->shown[0].text, 결과문::로그인실패);
    // The server writes its log after it answers, so the second line may trail the reply.
    EXPECT_TRUE(waitUntil([&] { return serverLogged(QStringLiteral("login refused")) >= 2; }));
    // Exactly two refusals: the first try and its one retry, no more.
    EXPECT_EQ(serverLogged(QStringLiteral("login refused")), 2);
}

TEST_F(LoginWindow, SuccessfulSignUpLogsInByItself) {
    startMemberd();
    installStubViewer();
    open(memberd->port());
    // The handler fills all four fields and submits; the new ID and password are then copied into
    // the login window and the viewer starts with no box.
    whenModal<T폼_회원가입>([](T폼_회원가입* w) {
        w->에디트_아이디->setText(QStringLiteral("새회원"));
        w->에디트_암호->setText(QStringLiteral("new-secret"));
        w->에디트_전화번호->setText(QStringLiteral("010-1234-5678"));
        w->에디트_추천인->setText(QStringLiteral("kim"));
        w->버튼_가입->click();
    });
    QTest::mouseClick(button("버튼_회원가입"), Qt::LeftButton);
    EXPECT_TRUE(shown->shown.empty());
    EXPECT_EQ(id()->text(), QStringLiteral("새회원"));
    EXPECT_EQ(password()->text(), QStringLiteral("new-secret"));
    const QStringList run = viewerRun();
    // Four words here: the non-blank password adds one after the ID, unlike the three in
    // SpacesOnlyPasswordIsSentAsTypedAndStartsTheViewer.
    ASSERT_EQ(run.size(), 4) << run.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(run[1], QStringLiteral("새회원"));
    EXPECT_EQ(run[2], QStringLiteral("new-secret"));
    EXPECT_FALSE(form->isVisible());
}

// The sign-up request goes unanswered: four sends, no box, the window stays for another try.
// Cancelled then, the sign-up has already made its ID the current one, so the login that
// follows is made with the new account, not with what the login window held.
TEST_F(LoginWindow, UnansweredSignUpStaysOpenAndCancellingLogsInWithTheNewId) {
    FakePeer peer;
    // Logins are refused, so the one that follows the sign-up shows where it went; sign-ups
    // get nothing.
    peer.setResponder([](const QByteArray& frame) {
        // Only login frames get an answer, a refusal; an empty QByteArray for any other frame
        // means no reply.
        return frame.startsWith(코드_로그인.toLatin1())
                   ? 전송프레임(코드_로그인, QStringLiteral("블럭=0\r\n결과=없는 아이디\r\n"))
                   : QByteArray();
    });
    open(peer.port());
    type(QStringLiteral("typed"), QStringLiteral("typed-pw"));
    bool signUpReturned = false;
    whenModal<T폼_회원가입>([&](T폼_회원가입* w) {
        w->에디트_아이디->setText(QStringLiteral("새회원"));
        w->에디트_암호->setText(QStringLiteral("new-secret"));
        w->에디트_전화번호->setText(QStringLiteral("010-5123-4567"));
        w->에디트_추천인->setText(QStringLiteral("kim"));
        // The click returns only after the sign-up gave up: by then the peer holds four sign-up
        // frames, and the window and its 가입 button are ready again.
        w->버튼_가입->click();
        signUpReturned = true;
        EXPECT_TRUE(w->isVisible()) << "no reply keeps the window";
        EXPECT_TRUE(w->버튼_가입->isEnabled()) << "ready for another try";
        EXPECT_TRUE(shown->shown.empty()) << "no reply shows nothing";
        const QList<QByteArray> frames = peer.frames();
        EXPECT_EQ(frames.size(), 4);
        for (const QByteArray& frame : frames) {
            EXPECT_TRUE(frame.startsWith(코드_회원가입.toLatin1()));
        }
        w->버튼_취소->click();
    });
    QTest::mouseClick(button("버튼_회원가입"), Qt::LeftButton);
    ASSERT_TRUE(signUpReturned);

    EXPECT_EQ(id()->text(), QStringLiteral("새회원"));
    EXPECT_EQ(password()->text(), QStringLiteral("new-secret"));
    ASSERT_EQ(shown->shown.size(), 1u) << "the login ran and was refused";
    // The refusal text the responder sent is shown as it came.
    EXPECT_EQ(shown->shown[0].text, QStringLiteral("없는 아이디"));
    const QList<QByteArray> frames = peer.frames();
    // Five frames, four sign-ups then the login; the login frame is decompressed and parsed as
    // name=value lines and must carry the new account.
    ASSERT_EQ(frames.size(), 5);
    TStringStream login(frames[4]);
    스트림압축풀기(login);
    NameValueList body;
    body.setText(본문텍스트(login));
    EXPECT_EQ(body.value(QStringLiteral("아이디")), QStringLiteral("새회원"));
    EXPECT_EQ(body.value(QStringLiteral("암호")), QStringLiteral("new-secret"));
    EXPECT_TRUE(form->isVisible());
}

// Each successful login reads the recorded version from the settings file again: what another
// program (or the user) wrote there since the last login decides the next update, not what the
// window read before.
TEST_F(LoginWindow, EachLoginReadsTheSettingsFileAgain) {
    startMemberd();
    // Sets the server's release to 5.1 with the archive Merovan_51.zip.
    store.admin({QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("5.1"),
                 QStringLiteral("Merovan_51.zip")});
    installStubViewer();
    open(memberd->port());
    // The server re-reads its release about once a second.
    ASSERT_TRUE(waitUntil([&] { return LDM->버젼확인() == QStringLiteral("5.1"); }));

    // Recorded "0.00.00.00" sorts before "5.1": the update is tried, and with no update account
    // in the settings file it cannot run, so the window stays.
    type(QStringLiteral("kim"), QStringLiteral("secret-kim"));
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    // The update cannot run, leaving one box and no viewer started within 200 ms.
    ASSERT_TRUE(form->isVisible()) << "the first login was to stop at the update";
    EXPECT_TRUE(viewerRun(200).isEmpty());
    EXPECT_EQ(shown->shown.size(), 1u);

    // Now the file says the viewer is current: the next login starts it without an update.
    ProfileFile(settingsPath())
        .writeString(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("5.1"));
    shown->shown.clear();
    // The fields are unchanged and only the file's Ver differs, so a viewer start shows that this
    // login read the file again.
    QTest::mouseClick(button("버튼_로그인"), Qt::LeftButton);
    EXPECT_TRUE(shown->shown.empty()) << shown->shown[0].text;
    EXPECT_FALSE(form->isVisible()) << "closed after starting the viewer";
    EXPECT_EQ(viewerRun().size(), 4);
    // The viewer started without an update, and Ver still holds the 5.1 written to the file.
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("5.1"));
}

} // namespace
