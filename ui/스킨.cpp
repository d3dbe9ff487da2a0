#include "ui/스킨.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Neither face ships with this system. Most of the windows' text is Korean, so a Korean face that
// also carries Latin letters stands in first: a face without Hangul would send every Korean run
// through the font fallback search, which costs more at start-up than the whole window. 굴림체
// is a fixed-pitch face, so a fixed-pitch Korean face stands in for it.
void 글꼴대체등록() {
    static const bool 등록됨 = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("NanumGothic"), QStringLiteral("DejaVu Sans"),
                                    QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("굴림체"), {QStringLiteral("NanumGothicCoding"),
                                                              QStringLiteral("NanumGothic"),
                                                              QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    (void)등록됨;
}

QFont 글꼴(const QString& 이름, int 픽셀, bool 굵게) {
    글꼴대체등록();
    QFont f(이름);
    f.setPixelSize(픽셀);
    f.setBold(굵게);
    // Small sizes on a low-resolution screen read better with the hinting on.
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Flat controls on the button-face grey: thin borders, no gradients, one accent colour.
const char* const kStyleSheet = R"(
QLabel { background: transparent; }
QPushButton {
    background: #fbfbfc; border: 1px solid #9aa6b6; border-radius: 2px; padding: 2px 6px;
}
QPushButton:hover { background: #e8f0fb; border-color: #5b8ccc; }
QPushButton:pressed { background: #d2e1f5; }
QPushButton:focus { border-color: #3d73bd; }
QPushButton:disabled { color: #9a9a9a; background: #f1f1f1; border-color: #c4c9d0; }
QLineEdit {
    background: #ffffff; border: 1px solid #9aa6b6; border-radius: 1px; padding: 1px 3px;
    selection-background-color: #3d73bd;
}
QLineEdit:focus { border-color: #3d73bd; }
QLineEdit:disabled { background: #f1f1f1; color: #8a8a8a; }
QProgressBar {
    background: #ffffff; border: 1px solid #9aa6b6; border-radius: 1px; text-align: center;
    color: #202020;
}
QProgressBar::chunk { background: #8db3e6; }
)";

} // namespace

QFont 기본글꼴() {
    return 글꼴(QStringLiteral("Tahoma"), 11, false);
}

QFont 굴림체굵게() {
    return 글꼴(QStringLiteral("굴림체"), 16, true);
}

void 스킨적용(QApplication& 앱) {
    글꼴대체등록();
    if (QStyle* 스타일 = QStyleFactory::create(QStringLiteral("Fusion"))) {
        앱.setStyle(스타일);
    }
    QPalette 팔레트 = 앱.style()->standardPalette();
    const QColor 버튼면(0xf0, 0xf0, 0xf0);
    팔레트.setColor(QPalette::Window, 버튼면);
    팔레트.setColor(QPalette::Button, 버튼면);
    팔레트.setColor(QPalette::Base, Qt::white);
    팔레트.setColor(QPalette::Highlight, QColor(0x3d, 0x73, 0xbd));
    앱.setPalette(팔레트);
    앱.setFont(기본글꼴());
    앱.setStyleSheet(QString::fromLatin1(kStyleSheet));
}
