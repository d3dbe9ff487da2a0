// The sign-up window: its checks, the recommender question, the exchange and what a refusal does.

#include "link/ServerUtil.h"
#include "server/회원규칙.h"
#include "tests/support/launcher_fixture.h"
#include "tests/ui/what_a_screen_reader_hears.h"
#include "tests/ui/what_a_user_sees.h"
#include "ui/회원가입.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Kind = RecordingDialogs::Kind;

// The cases pin the rule by example: "01052345678" passes and "01012345678" fails only on its
// fourth character, "0115123456" passes with ten characters while "011512345" fails with nine,
// "0212345678" fails at the start, and full-width digits are not taken for "01".
TEST(TelephoneRule, AsTheWindowChecksIt) {
    const std::pair<const char*, bool> cases[] = {
        {"01052345678", true},
        {"01012345678", false},  // fourth character "1"
        {"010-1234-5678", true}, // the hyphen is the fourth character
        {"0115123456", true},
        {"011512345", false}, // ten characters, nine characters
        {"0212345678", false},
        {"01a-bcd-efgh", true}, // letters are not looked at
        {"", false},
        {"１０１２３４５６７８", false},
    };
    for (const auto& [number, accepted] : cases) {
        // Streaming the number names the failing case, since one loop runs them all.
        EXPECT_EQ(전화번호확인(QString::fromUtf8(number)), accepted) << number;
    }
}

// Each test builds a real sign-up window over the login form of the launcher fixture, and watches
// 현재아이디, 현재암호, the dialogs recorded in shown and the server's log to see what a click did.
class SignUpWindow : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        // A known earlier id lets a test tell a click that never reached the request (still
        // "earlier") from one that set the id.
        현재아이디 = QStringLiteral("earlier");
    }
    // The window over a login window, as the sign-up button makes it.
    void openDialog(quint16 port) {
        open(port);
        // The login form made by open is the dialog's parent, so the dialog is modal over it as in
        // use.
        dialog = std::make_unique<T폼_회원가입>(form.get());
        dialog->show();
        // Focus, tab order and text-fit checks need a mapped window; before exposure the geometry
        // and focus are not final.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void fill(const QString& id, const QString& password, const QString& phone,
              const QString& recommender) {
        dialog->에디트_아이디->setText(id);
        dialog->에디트_암호->setText(password);
        dialog->에디트_전화번호->setText(phone);
        dialog->에디트_추천인->setText(recommender);
    }
    void TearDown() override {
        // The dialog is a child of form, so it goes first; if the parent were deleted first, Qt
        // would delete the dialog with it and this pointer would be left dangling.
        dialog.reset();
        LauncherTest::TearDown();
    }
    std::unique_ptr<T폼_회원가입> dialog;
};

TEST_F(SignUpWindow, ControlsWhereTheyBelong) {
    startMemberd();
    openDialog(memberd->port());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("회원가입"));
    // The size and every position below are fixed pixels, so any layout change shows up here.
    EXPECT_EQ(dialog->size(), QSize(322, 263));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    struct Control {
        QWidget* w;
        QPoint at;
        int width; // 0: sized to its text
        QString text;
    };
    const Control controls[] = {
        {dialog->cxLabel1, {22, 17}, 0, QStringLiteral("아이디")},
        {dialog->cxLabel2, {22, 53}, 0, QStringLiteral("암  호")},
        {dialog->cxLabel3, {22, 85}, 0, QStringLiteral("핸드폰")},
        {dialog->cxLabel4, {22, 121}, 0, QStringLiteral("추천인")},
        {dialog->에디트_아이디, {83, 16}, 203, QStringLiteral("아이디를 입력해 주십시오.")},
        {dialog->에디트_암호, {83, 52}, 203, QStringLiteral("암호를 입력해 주십시오.")},
        {dialog->에디트_전화번호, {83, 84}, 203, QStringLiteral("핸드폰 번호를 입력해 주십시오.")},
        {dialog->에디트_추천인, {83, 120}, 203, QStringLiteral("추천인을 입력해 주십시오.")},
        {dialog->cxLabel5,
         {25, 143},
         0,
         QStringLiteral("* 추천인이  없는 경우 \"수원\"으로 입력해 주십시오.")},
        {dialog->버튼_가입, {30, 214}, 87, QStringLiteral("가 입")},
        {dialog->버튼_취소, {199, 214}, 87, QStringLiteral("취 소")},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.w->objectName().toStdString());
        EXPECT_EQ(c.w->pos(), c.at);
        // Labels are sized to their text by the toolkit, so only edits and buttons have their
        // width pinned.
        if (c.width > 0) {
            EXPECT_EQ(c.w->width(), c.width);
        }
        if (qobject_cast<QPushButton*>(c.w)) {
            EXPECT_EQ(c.w->height(), 41);
        }
        // The edits are still empty, so shownText gives their cue text; the table therefore checks
        // the placeholders.
        EXPECT_EQ(what_a_user_sees::shownText(c.w).text, c.text);
    }
    // Positions alone do not prove the text is readable; this measures each text with the
    // control's font against its area, the window and its neighbours.
    what_a_user_sees::expectEveryTextShownWhole(dialog.get());
    EXPECT_EQ(dialog->cxLabel5->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(dialog->에디트_암호->echoMode(), QLineEdit::Password);

    // Focus lands only after the window is activated, which happens through the event loop, so
    // this waits for it instead of comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), dialog->에디트_아이디);
    for (QWidget* next :
         {static_cast<QWidget*>(dialog->에디트_암호),
          static_cast<QWidget*>(dialog->에디트_전화번호),
          static_cast<QWidget*>(dialog->에디트_추천인), static_cast<QWidget*>(dialog->버튼_가입),
          static_cast<QWidget*>(dialog->버튼_취소)}) {
        // Each Tab goes to whatever holds focus now, so the loop walks the real chain from the id
        // field down to 취 소.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

// Read through the accessibility bridge: the window by its caption as a dialog, each field by
// the label beside it, the buttons by their captions as one word each.
TEST_F(SignUpWindow, EveryControlIsNamedForAScreenReader) {
    startMemberd();
    openDialog(memberd->port());
    using what_a_screen_reader_hears::heard;
    struct Expected {
        QWidget* w;
        QAccessible::Role role;
        QString heard;
        QStringList labelledBy;
    };
    // The label shows "암  호" with two spaces, but what is heard is "암호"; the edits are named by
    // these heard label texts, not by their cue texts.
    const Expected controls[] = {
        {dialog.get(), QAccessible::Dialog, QStringLiteral("회원가입"), {}},
        {dialog->cxLabel2, QAccessible::StaticText, QStringLiteral("암호"), {}},
        {dialog->에디트_아이디, QAccessible::EditableText, QStringLiteral("아이디"), {"아이디"}},
        {dialog->에디트_암호, QAccessible::EditableText, QStringLiteral("암호"), {"암호"}},
        {dialog->에디트_전화번호, QAccessible::EditableText, QStringLiteral("핸드폰"), {"핸드폰"}},
        {dialog->에디트_추천인, QAccessible::EditableText, QStringLiteral("추천인"), {"추천인"}},
        {dialog->버튼_가입, QAccessible::Button, QStringLiteral("가입"), {}},
        {dialog->버튼_취소, QAccessible::Button, QStringLiteral("취소"), {}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.w->objectName().toStdString());
        const auto h = heard(c.w);
        EXPECT_EQ(h.role, c.role);
        EXPECT_EQ(h.name, c.heard);
        EXPECT_EQ(h.labelledBy, c.labelledBy);
    }
    EXPECT_TRUE(heard(dialog->에디트_암호).password);
    // The phone field's description is its cue text, while the recommender field's is the blue
    // note, so a listener hears what to type when there is no recommender.
    EXPECT_EQ(heard(dialog->에디트_전화번호).description,
              QStringLiteral("핸드폰 번호를 입력해 주십시오."));
    // The note under the recommender field tells what to type when there is none.
    EXPECT_EQ(heard(dialog->에디트_추천인).description, dialog->cxLabel5->text());
}

TEST_F(SignUpWindow, EnterInAFieldDoesNothing) {
    startMemberd();
    openDialog(memberd->port());
    fill(QStringLiteral("enter"), QStringLiteral("secret-enter"), QStringLiteral("01052345678"),
         QStringLiteral("kim"));
    // Return in the last field would trigger a default button in a plain dialog; here the window
    // must stay, send nothing and leave the id as it was.
    QTest::keyClick(dialog->에디트_추천인, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(serverLogged(QStringLiteral("sign-up")), 0);
    EXPECT_EQ(현재아이디, QStringLiteral("earlier"));
}

// A dialog closes on Escape by default; this window closes only by 취 소 or its close box, so
// a half-filled form is not lost to a stray key.
TEST_F(SignUpWindow, EscapeDoesNothingWhereverTheFocusIs) {
    startMemberd();
    openDialog(memberd->port());
    fill(QStringLiteral("esc"), QStringLiteral("secret-esc"), QStringLiteral("01052345678"), {});
    // The spy catches a reject or close even if the window were shown again at once, which
    // visibility alone would miss.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    for (QWidget* w : std::initializer_list<QWidget*>{
             dialog->에디트_아이디, dialog->에디트_암호, dialog->에디트_전화번호,
             dialog->에디트_추천인, dialog->버튼_가입, dialog->버튼_취소}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // Escape is tried from every control in turn, since a focused button or edit could handle
        // the key differently.
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(dialog->에디트_아이디->text(), QStringLiteral("esc"));
    // No message box at all, not even a confirmation, may follow Escape.
    EXPECT_TRUE(shown->shown.empty());
    EXPECT_EQ(serverLogged(QStringLiteral("sign-up")), 0);
}

TEST_F(SignUpWindow, ChecksComeBeforeAnythingIsSent) {
    startMemberd();
    openDialog(memberd->port());
    struct Case {
        QString id, password, phone;
        QString message;
        QLineEdit* focus;
    };
    // An empty id and an empty password give the same message; only the phone case moves the
    // focus, so the first two leave focus unchecked.
    const Case cases[] = {
        {{},
         QStringLiteral("secret1"),
         QStringLiteral("01052345678"),
         QStringLiteral("아이디 또는 암호를 입력해 주십시오."),
         nullptr},
        {QStringLiteral("lee"),
         {},
         QStringLiteral("01052345678"),
         QStringLiteral("아이디 또는 암호를 입력해 주십시오."),
         nullptr},
        {QStringLiteral("lee"), QStringLiteral("secret1"), QStringLiteral("01112345678"),
         QStringLiteral("핸드폰 전화번호를 정확하게 입력해 주십시오."), dialog->에디트_전화번호},
    };
    for (const Case& c : cases) {
        shown->shown.clear();
        // Starting from the id field each time shows that the phone case really moved the focus.
        dialog->에디트_아이디->setFocus();
        // A recommender is given so that the recommender question never comes before these checks.
        fill(c.id, c.password, c.phone, QStringLiteral("kim"));
        dialog->버튼_가입->click();
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].kind, Kind::Error);
        EXPECT_EQ(shown->shown[0].text, c.message);
        if (c.focus) {
            EXPECT_EQ(dialog->focusWidget(), c.focus);
        }
    }
    EXPECT_EQ(현재아이디, QStringLiteral("earlier"));
    EXPECT_EQ(serverLogged(QStringLiteral("sign-up")), 0);
}

TEST_F(SignUpWindow, RecommenderQuestionCancelled) {
    startMemberd();
    openDialog(memberd->port());
    fill(QStringLiteral("lee"), QStringLiteral("secret-lee"), QStringLiteral("01052345678"), {});
    // The recording dialogs give this answer to the next question instead of waiting for a user.
    shown->nextAnswer = Dialogs::Answer::Cancel;
    dialog->버튼_가입->click();
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].text,
              QStringLiteral("추천인이 없습니다.\r추천인이 없는 경우 추천인을 \"수원\"으로 "
                             "하시겠습니까?."));
    EXPECT_EQ(shown->shown[0].buttons, Dialogs::Buttons::OkCancel);
    // On Cancel the field stays empty and gets the focus, and no request is sent.
    EXPECT_EQ(dialog->에디트_추천인->text(), QString());
    EXPECT_EQ(dialog->focusWidget(), dialog->에디트_추천인);
    EXPECT_EQ(현재아이디, QStringLiteral("earlier"));
    EXPECT_EQ(serverLogged(QStringLiteral("sign-up")), 0);
}

TEST_F(SignUpWindow, RecommenderQuestionAcceptedSignsUpWithSuwon) {
    startMemberd();
    openDialog(memberd->port());
    // The hyphenated "011" number also shows that the phone check lets hyphens through.
    fill(QStringLiteral("lee"), QStringLiteral("secret-lee"), QStringLiteral("011-5123-4567"), {});
    shown->nextAnswer = Dialogs::Answer::Ok;
    dialog->버튼_가입->click();
    // A single recorded dialog means a successful sign-up shows no message of its own after the
    // question.
    ASSERT_EQ(shown->shown.size(), 1u) << "only the question";
    EXPECT_EQ(dialog->에디트_추천인->text(), QStringLiteral("수원"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(현재아이디, QStringLiteral("lee"));
    EXPECT_EQ(현재암호, QStringLiteral("secret-lee"));
    // The stored member record, read through the admin tool, proves "수원" reached the server and
    // was kept.
    const AdminResult r = runAdmin({QStringLiteral("--db"), store.path(), QStringLiteral("user"),
                                    QStringLiteral("show"), QStringLiteral("lee")});
    EXPECT_TRUE(r.output.contains(QStringLiteral("수원"))) << r.output.toStdString();
}

TEST_F(SignUpWindow, RefusalsShowTheServersTextAndMoveTheFocus) {
    startMemberd();
    openDialog(memberd->port());
    struct Case {
        QString id, recommender;
        QString text;
        QLineEdit* focus;
    };
    // The server's own refusal texts decide the focus: a duplicate id goes back to the id field,
    // an unknown recommender to the recommender field.
    const Case cases[] = {
        {QStringLiteral("kim"), QStringLiteral("수원"), 결과문::아이디중복, dialog->에디트_아이디},
        {QStringLiteral("lee"), QStringLiteral("없는곳"), 결과문::추천인모름,
         dialog->에디트_추천인},
    };
    for (const Case& c : cases) {
        shown->shown.clear();
        fill(c.id, QStringLiteral("secret-x"), QStringLiteral("01052345678"), c.recommender);
        // Focus starts on the phone field, which neither case should leave it on.
        dialog->에디트_전화번호->setFocus();
        dialog->버튼_가입->click();
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].kind, Kind::SelfClosing);
        EXPECT_EQ(shown->shown[0].text, c.text);
        // Refusals come as a self-closing notice titled "로그인", not as the error box of the local
        // checks.
        EXPECT_EQ(shown->shown[0].caption, QStringLiteral("로그인"));
        EXPECT_EQ(dialog->focusWidget(), c.focus);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(현재아이디, c.id) << "set before the request, whatever the outcome";
    }
}

// Texts the real server does not send, from a scripted peer.
TEST_F(SignUpWindow, FocusRuleForAnyText) {
    FakePeer peer;
    openDialog(peer.port());
    struct Case {
        QString body;
        QString shownText;
        QLineEdit* focus;
    };
    // By these cases a text naming the id moves focus there even when it names the recommender
    // too; any other text, a reply without 결과 (shown as empty) or "성공" with a trailing space
    // leaves focus where it was and the window open.
    const Case cases[] = {
        {QStringLiteral("결과=아이디와 추천인이 모두 틀립니다\r\n"),
         QStringLiteral("아이디와 추천인이 모두 틀립니다"), dialog->에디트_아이디},
        {QStringLiteral("결과=잠시 후 다시\r\n"), QStringLiteral("잠시 후 다시"),
         dialog->에디트_전화번호},
        {QStringLiteral("다른것=1\r\n"), QString(), dialog->에디트_전화번호},
        {QStringLiteral("결과=성공 \r\n"), QStringLiteral("성공 "), dialog->에디트_전화번호},
    };
    for (const Case& c : cases) {
        shown->shown.clear();
        peer.setResponder(
            [body = c.body](const QByteArray&) { return 전송프레임(코드_회원가입, body); });
        fill(QStringLiteral("lee"), QStringLiteral("secret-x"), QStringLiteral("01052345678"),
             QStringLiteral("kim"));
        dialog->에디트_전화번호->setFocus();
        dialog->버튼_가입->click();
        ASSERT_EQ(shown->shown.size(), 1u);
        EXPECT_EQ(shown->shown[0].text, c.shownText);
        EXPECT_EQ(dialog->focusWidget(), c.focus);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Four clicks give four frames, so no case retried or skipped its request.
    EXPECT_EQ(peer.frames().size(), 4) << "one request each";
}

TEST_F(SignUpWindow, InputsAreDisabledWhileTheRequestWaits) {
    FakePeer peer;
    openDialog(peer.port());
    fill(QStringLiteral("lee"), QStringLiteral("secret-lee"), QStringLiteral("01052345678"),
         QStringLiteral("kim"));
    bool checked = false;
    // The timer fires while the click is still waiting for the reply, which proves the wait runs
    // the event loop; it checks the disabled state mid-request and then sends the reply that ends
    // the wait.
    QTimer::singleShot(300, dialog.get(), [&] {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dialog->에디트_아이디, dialog->에디트_암호, dialog->에디트_전화번호,
                 dialog->에디트_추천인, dialog->버튼_가입}) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
        // 취 소 stays usable so a user can leave a request that never returns.
        EXPECT_TRUE(dialog->버튼_취소->isEnabled());
        peer.inject(전송프레임(코드_회원가입, QStringLiteral("결과=성공\r\n")));
        checked = true;
    });
    dialog->버튼_가입->click();
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // After the reply the inputs are enabled again even though the window has closed.
    EXPECT_TRUE(dialog->버튼_가입->isEnabled());
    ASSERT_EQ(peer.frames().size(), 1);
    // The request body is one key=value line per field, each ended by CRLF, in the order id,
    // password, phone, recommender.
    peer.expectFrame(코드_회원가입, QStringLiteral("아이디=lee\r\n암호=secret-lee\r\n"
                                                   "전화번호=01052345678\r\n추천인=kim\r\n"));
}

} // namespace
