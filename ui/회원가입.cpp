/*
 * Builds the sign-up dialog with every control at a fixed position, checks the fields when 가 입 is
 * clicked, and sends the sign-up request through the shared 통신쓰레드. 버튼_가입Click checks the ID and
 * password first, then the telephone rule, then offers 기본추천인 for an empty recommender field. Only
 * after those checks does it lock the inputs and send up to kMaxAttempts requests. A reply whose
 * 결과 is "성공" accepts the dialog. Any other reply is shown in a box that closes itself, and the
 * focus moves to the field that the text names.
 */
#include "ui/회원가입.h"

#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "platform/dialogs.h"
#include "shell/로그인_데이타모듈.h"
#include "ui/스킨.h"
#include "ui/입력잠금.h"
#include "ui/접근성.h"
#include "ui/처리기보호.h"
#include "ui/컨트롤.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QThread>

namespace {

// Counts sends, not retries. With 4 sends and 100 ms between them, a request that gets no answer
// holds the calling thread for four waits and three pauses, because msleep blocks the thread it
// runs on.
constexpr int kMaxAttempts = 4;
constexpr int kPauseBetweenAttemptsMs = 100;
// How long, in milliseconds, the server's refusal stays on screen.
constexpr int kRefusalBoxMs = 5000;

// The same word the blue note under the recommender field tells the user to type.
const QString 기본추천인 = QStringLiteral("수원");

} // namespace

// The size test runs first, so at(3) is always in range. Example: "0109876543" has 10 characters,
// starts with "01", and its fourth character is '9', so it passes. "01012345678" fails because its
// fourth character is '1'.
bool 전화번호확인(const QString& 전화번호) {
    return 전화번호.size() >= 10 && 전화번호.startsWith(QStringLiteral("01")) &&
           전화번호.at(3) != QLatin1Char('1');
}

T폼_회원가입::T폼_회원가입(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("폼_회원가입"));
    setWindowTitle(QStringLiteral("회원가입"));
    // The size is fixed because every control below is placed at absolute coordinates.
    setFixedSize(322, 263);
    setFont(기본글꼴());
    setModal(true);

    에디트_아이디 =
        입력칸(this, "에디트_아이디", QStringLiteral("아이디를 입력해 주십시오."), 83, 16);
    에디트_암호 = 입력칸(this, "에디트_암호", QStringLiteral("암호를 입력해 주십시오."), 83, 52);
    에디트_암호->setEchoMode(QLineEdit::Password);
    cxLabel1 = 캡션라벨(this, "cxLabel1", QStringLiteral("아이디"), 22, 17);
    cxLabel2 = 캡션라벨(this, "cxLabel2", QStringLiteral("암  호"), 22, 53);
    에디트_전화번호 =
        입력칸(this, "에디트_전화번호", QStringLiteral("핸드폰 번호를 입력해 주십시오."), 83, 84);
    에디트_추천인 =
        입력칸(this, "에디트_추천인", QStringLiteral("추천인을 입력해 주십시오."), 83, 120);
    cxLabel3 = 캡션라벨(this, "cxLabel3", QStringLiteral("핸드폰"), 22, 85);
    cxLabel4 = 캡션라벨(this, "cxLabel4", QStringLiteral("추천인"), 22, 121);
    버튼_가입 = 캡션버튼(this, "버튼_가입", QStringLiteral("가 입"), 30, 214);
    버튼_취소 = 캡션버튼(this, "버튼_취소", QStringLiteral("취 소"), 199, 214);
    cxLabel5 = 컨트롤만들기<QLabel>(this, "cxLabel5");
    cxLabel5->setText(QStringLiteral("* 추천인이  없는 경우 \"수원\"으로 입력해 주십시오."));
    QPalette 파랑 = cxLabel5->palette();
    파랑.setColor(QPalette::WindowText, Qt::blue);
    cxLabel5->setPalette(파랑);
    // The label is sized to its text before it is moved, so the whole note fits at (25, 143).
    cxLabel5->adjustSize();
    cxLabel5->move(25, 143);
    이름표(cxLabel1, 에디트_아이디);
    이름표(cxLabel2, 에디트_암호);
    이름표(cxLabel3, 에디트_전화번호);
    이름표(cxLabel4, 에디트_추천인);
    // The blue note under the recommender field says what to type when there is none: it is
    // that field's description.
    에디트_추천인->setAccessibleDescription(cxLabel5->text());

    // No default button: Enter in a field does nothing, Enter on a focused button clicks it.
    for (QPushButton* 버튼 : {버튼_가입, 버튼_취소}) {
        버튼->setAutoDefault(false);
        버튼->setDefault(false);
    }
    // The tab order follows the fields from top to bottom, then the two buttons from left to
    // right.
    setTabOrder(에디트_아이디, 에디트_암호);
    setTabOrder(에디트_암호, 에디트_전화번호);
    setTabOrder(에디트_전화번호, 에디트_추천인);
    setTabOrder(에디트_추천인, 버튼_가입);
    setTabOrder(버튼_가입, 버튼_취소);
    에디트_아이디->setFocus();

    connect(버튼_가입, &QPushButton::clicked, this,
            [this] { 보호실행([this] { 버튼_가입Click(); }); });
    connect(버튼_취소, &QPushButton::clicked, this,
            [this] { 보호실행([this] { 버튼_취소Click(); }); });
}

void T폼_회원가입::버튼_가입Click() {
    // Either field being empty gives the same message, and the focus stays where it was.
    if (에디트_암호->text().isEmpty() || 에디트_아이디->text().isEmpty()) {
        dialogs().errorDialog(QStringLiteral("아이디 또는 암호를 입력해 주십시오."),
                              Dialogs::Buttons::Ok);
        return;
    }
    if (!전화번호확인(에디트_전화번호->text())) {
        dialogs().errorDialog(QStringLiteral("핸드폰 전화번호를 정확하게 입력해 주십시오."),
                              Dialogs::Buttons::Ok);
        에디트_전화번호->setFocus();
        return;
    }
    if (에디트_추천인->text().isEmpty()) {
        // QChar(13) breaks the question into two lines inside the box.
        const QString 질문 =
            QStringLiteral("추천인이 없습니다.") + QChar(13) +
            QStringLiteral("추천인이 없는 경우 추천인을 \"수원\"으로 하시겠습니까?.");
        if (dialogs().errorDialog(질문, Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
            에디트_추천인->setFocus();
            return;
        }
        // The default is written into the field, so the request reads it from there like a typed
        // value.
        에디트_추천인->setText(기본추천인);
    }
    현재아이디 = 에디트_아이디->text();
    현재암호 = 에디트_암호->text();

    // Only the four fields and 가 입 are locked; 취 소 is not in the list.
    입력잠금 잠금(this, {에디트_아이디, 에디트_암호, 에디트_전화번호, 에디트_추천인, 버튼_가입});
    std::unique_ptr<TStringStream> 응답;
    for (int 시도 = 1;; ++시도) {
        // Built afresh each time: a value emptied meanwhile drops its line.
        NameValueList 본문;
        본문.setValue(QStringLiteral("아이디"), 현재아이디);
        본문.setValue(QStringLiteral("암호"), 현재암호);
        본문.setValue(QStringLiteral("전화번호"), 에디트_전화번호->text());
        본문.setValue(QStringLiteral("추천인"), 에디트_추천인->text());
        요청보내기(코드_회원가입, 본문.text(), 통신쓰레드);
        응답 = 응답받기(코드_회원가입, 통신쓰레드, true);
        // The pause runs only between attempts, never after the last one.
        if (응답 || 시도 >= kMaxAttempts) {
            break;
        }
        QThread::msleep(kPauseBetweenAttemptsMs);
    }
    // The lock is released before any box appears or the dialog is accepted, so the fields can be
    // used again when the user answers.
    잠금.풀기();
    if (!응답) {
        // If no attempt got a reply, the method returns without a message of its own.
        return;
    }

    NameValueList 회신;
    회신.setText(본문텍스트(*응답));
    const QString 결과 = 회신.value(QStringLiteral("결과"));
    if (결과 == QStringLiteral("성공")) {
        accept();
        return;
    }
    // The server's own 결과 text is the message shown.
    dialogs().selfClosingBox(결과, QStringLiteral("로그인"), kRefusalBoxMs);
    // The focus is chosen from words in the server's text, and a mention of 아이디 wins over 추천인.
    if (결과.contains(QStringLiteral("아이디"))) {
        에디트_아이디->setFocus();
    } else if (결과.contains(QStringLiteral("추천인"))) {
        에디트_추천인->setFocus();
    }
}

void T폼_회원가입::버튼_취소Click() {
    reject();
}

void T폼_회원가입::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad key and Key_Return is the main one; both are handled here and never
    // reach QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* 버튼 = qobject_cast<QPushButton*>(focusWidget()); 버튼 && 버튼->isEnabled()) {
            버튼->click();
        }
        return;
    }
    // The key is accepted and dropped, so QDialog never sees Escape and never rejects the dialog.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
