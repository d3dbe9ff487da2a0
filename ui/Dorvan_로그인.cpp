/*
 * Builds the login window's controls at fixed pixel positions, sends key presses and button clicks
 * through 보호실행, and closes the program when the window closes. Enter in the ID field moves focus
 * to the password field, and Enter there clicks 로그인. A login needs both fields filled, keeps them
 * in 현재아이디 and 현재암호, and locks the inputs while LDM->로그인() waits. A successful login then goes on
 * to 업데이트후실행. The flag 닫힘_ is set on the first close, and each step that follows a wait checks it,
 * because the window may have closed during that wait.
 */
#include "ui/Dorvan_로그인.h"

#include "platform/dialogs.h"
#include "platform/exe_dir.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"
#include "shell/로그인_데이타모듈.h"
#include "ui/status_progress_bar.h"
#include "ui/스킨.h"
#include "ui/입력잠금.h"
#include "ui/접근성.h"
#include "ui/처리기보호.h"
#include "ui/컨트롤.h"
#include "ui/회원가입.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

// Cleared only by the destructor of the window it points at.
TForm5* Form5 = nullptr;

namespace {

constexpr int kEnter = 13;

// Return and the keypad's Enter both map to kEnter, so each KeyDown handler compares against one
// code; other keys pass through as their Qt key values.
int 키코드(const QKeyEvent* 키) {
    return 키->key() == Qt::Key_Return || 키->key() == Qt::Key_Enter ? kEnter : 키->key();
}

} // namespace

TForm5::TForm5(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    접근성준비();
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Dorvan 로그인"));
    setFixedSize(307, 189);
    setFont(기본글꼴());
    setAutoFillBackground(true);
    // A tool window would not end the program on its own; this one is the main window.
    setAttribute(Qt::WA_QuitOnClose, true);

    에디트_아이디 =
        입력칸(this, "에디트_아이디", QStringLiteral("아이디를 입력해 주십시오."), 83, 40);
    에디트_암호 = 입력칸(this, "에디트_암호", QStringLiteral("암호를 입력해 주십시오."), 83, 76);
    에디트_암호->setEchoMode(QLineEdit::Password);
    버튼_로그인 = 캡션버튼(this, "버튼_로그인", QStringLiteral("로그인"), 16, 118);
    버튼_취소 = 캡션버튼(this, "버튼_취소", QStringLiteral("취 소"), 212, 118);
    cxLabel1 = 캡션라벨(this, "cxLabel1", QStringLiteral("아이디"), 22, 41);
    cxLabel2 = 캡션라벨(this, "cxLabel2", QStringLiteral("암  호"), 22, 77);
    버튼_회원가입 = 캡션버튼(this, "버튼_회원가입", QStringLiteral("회원가입"), 117, 118);
    이름표(cxLabel1, 에디트_아이디);
    이름표(cxLabel2, 에디트_암호);
    진행바_파일다운로드 = 컨트롤만들기<StatusProgressBar>(this, "진행바_파일다운로드");
    진행바_파일다운로드->setGeometry(4, 165, 299, 진행바_파일다운로드->sizeHint().height());

    // The transfer's and unpacking's progress callbacks feed the bar through the handlers in the
    // update file; both objects live as long as the window.
    IdFTP1 = std::make_unique<FtpClient>();
    IdFTP1->onWorkBegin = [this](qint64 AWorkCountMax) { IdFTP1WorkBegin(AWorkCountMax); };
    IdFTP1->onWork = [this](qint64 AWorkCount) { IdFTP1Work(AWorkCount); };
    AbUnZipper1 = std::make_unique<ZipExtractor>();
    AbUnZipper1->onProgress = [this](int Progress) { AbUnZipper1ArchiveProgress(Progress); };

    setTabOrder(에디트_아이디, 에디트_암호);
    setTabOrder(에디트_암호, 버튼_로그인);
    setTabOrder(버튼_로그인, 버튼_취소);
    setTabOrder(버튼_취소, 버튼_회원가입);
    // As on the original platform, Enter on a focused button clicks it.
    for (QPushButton* 버튼 : {버튼_로그인, 버튼_취소, 버튼_회원가입}) {
        버튼->setAutoDefault(true);
    }
    진행바_파일다운로드->setFocusPolicy(Qt::NoFocus);
    에디트_아이디->setFocus();

    // The window sees each key press of the two fields before the fields do, in eventFilter.
    에디트_아이디->installEventFilter(this);
    에디트_암호->installEventFilter(this);
    // Each button handler runs inside 보호실행, so an exception it throws is shown as an error report
    // and does not leave the event loop.
    connect(버튼_로그인, &QPushButton::clicked, this,
            [this] { 보호실행([this] { 버튼_로그인Click(); }); });
    connect(버튼_취소, &QPushButton::clicked, this,
            [this] { 보호실행([this] { 버튼_취소Click(); }); });
    connect(버튼_회원가입, &QPushButton::clicked, this,
            [this] { 보호실행([this] { 버튼_회원가입Click(); }); });

    // Centred on the screen it will open on.
    if (const QScreen* 화면 = QGuiApplication::primaryScreen()) {
        // Example: an available area of 1920 × 1040 has its centre at (959, 519), and this
        // window's rect centre is (153, 94), so the window moves to (806, 425).
        move(화면->availableGeometry().center() - rect().center());
    }
    // Records the executable's folder in 실행경로, which the update later reads its settings from.
    FormCreate();
}

TForm5::~TForm5() {
    if (Form5 == this) {
        Form5 = nullptr;
    }
}

void TForm5::FormCreate() {
    실행경로 = executableDirectory();
}

void TForm5::FormClose() {
    // Runs at most once, from the first closeEvent.
    LDM->Save_INI();
}

void TForm5::에디트_아이디KeyDown(int Key) {
    if (Key == kEnter) {
        에디트_암호->setFocus();
    }
}

void TForm5::에디트_암호KeyDown(int Key) {
    if (Key == kEnter) {
        버튼_로그인->click();
    }
}

void TForm5::버튼_로그인Click() {
    // If either field is empty, only the error box is shown, and the stored ID and password keep
    // their earlier values.
    if (에디트_암호->text().isEmpty() || 에디트_아이디->text().isEmpty()) {
        dialogs().errorDialog(QStringLiteral("아이디 또는 암호를 입력해 주십시오."),
                              Dialogs::Buttons::Ok);
        return;
    }
    // Kept so that the viewer's start after the update and the sign-up path can use them.
    현재아이디 = 에디트_아이디->text();
    현재암호 = 에디트_암호->text();

    // 버튼_취소 stays enabled so the user can still close the window during the wait; the others are
    // enabled again when 잠금 leaves scope, on return or on an exception.
    입력잠금 잠금(this, {에디트_아이디, 에디트_암호, 버튼_로그인, 버튼_회원가입});
    // The login waits while processing events, so the window may have closed meanwhile; in that
    // case nothing else runs.
    if (!LDM->로그인() || 닫힘_) {
        return;
    }
    업데이트후실행();
}

void TForm5::버튼_취소Click() {
    close();
}

void TForm5::버튼_회원가입Click() {
    {
        // Scoped so that the dialog is destroyed before the login below is attempted.
        T폼_회원가입 폼_회원가입(this);
        폼_회원가입.exec();
    }
    // A non-empty 현재아이디 after the dialog refills both fields and starts a login as if 로그인 were
    // clicked.
    if (현재아이디.isEmpty() || 닫힘_) {
        return;
    }
    에디트_아이디->setText(현재아이디);
    에디트_암호->setText(현재암호);
    버튼_로그인->click();
}

// Every way of closing comes here. A settings file that cannot be written is reported, and the
// window closes all the same: a user must always be able to leave.
void TForm5::closeEvent(QCloseEvent* event) {
    if (!닫힘_) {
        // Set before saving, so that work still waiting inside event processing sees the window as
        // closed.
        닫힘_ = true;
        보호실행([this] { FormClose(); });
    }
    event->accept();
    // The main window's close ends the event loop, whatever else is still open.
    QCoreApplication::quit();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int Key = 키코드(static_cast<QKeyEvent*>(event));
        if (watched == 에디트_아이디) {
            보호실행([&] { 에디트_아이디KeyDown(Key); });
        } else if (watched == 에디트_암호) {
            보호실행([&] { 에디트_암호KeyDown(Key); });
        }
    }
    // The base filter's result is returned, so the field still receives the key after the handler
    // has run.
    return QWidget::eventFilter(watched, event);
}
