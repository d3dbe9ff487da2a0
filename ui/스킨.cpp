#include "ui/스킨.h"

#include "ui/평면스타일.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>

namespace {

// Neither face ships with this system. Most of the windows' text is Korean, so a Korean face that
// also carries Latin letters stands in first (a face without Hangul would send every Korean run
// through the font fallback search); 굴림체 is a fixed-pitch face, so a fixed-pitch Korean face
// stands in for it.
//
// The face is picked here, once, and Qt is asked for exactly that family. Asked for a family
// this machine lacks, Qt first has fontconfig sort every installed font as a fallback for the
// missing name, and again for the face it then settles on: more work at start-up than the
// rest of the window's first paint.
QString 있는글꼴(const QStringList& 후보) {
    // Asked once: the list is built afresh on every call.
    static const QStringList 설치된글꼴 = QFontDatabase::families();
    for (const QString& 이름 : 후보) {
        if (설치된글꼴.contains(이름, Qt::CaseInsensitive)) {
            return 이름;
        }
    }
    return 후보.first(); // none of them: Qt's own fallback search finds something
}

QFont 글꼴(const QString& 이름, int 픽셀, bool 굵게) {
    QFont f(이름);
    f.setPixelSize(픽셀);
    f.setBold(굵게);
    // Small sizes on a low-resolution screen read better with the hinting on.
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

} // namespace

QFont 기본글꼴() {
    static const QString 이름 =
        있는글꼴({QStringLiteral("Tahoma"), QStringLiteral("NanumGothic"),
                  QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    return 글꼴(이름, 11, false);
}

QFont 굴림체굵게() {
    static const QString 이름 =
        있는글꼴({QStringLiteral("굴림체"), QStringLiteral("NanumGothicCoding"),
                  QStringLiteral("NanumGothic"), QStringLiteral("DejaVu Sans Mono")});
    return 글꼴(이름, 16, true);
}

void 스킨적용(QApplication& 앱) {
    앱.setStyle(new 평면스타일); // the application owns it
    QPalette 팔레트 = 앱.style()->standardPalette();
    const QColor 버튼면(0xf0, 0xf0, 0xf0);
    팔레트.setColor(QPalette::Window, 버튼면);
    팔레트.setColor(QPalette::Button, 버튼면);
    팔레트.setColor(QPalette::Base, Qt::white);
    팔레트.setColor(QPalette::Highlight, QColor(0x3d, 0x73, 0xbd));
    팔레트.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0x9a, 0x9a));
    팔레트.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8a, 0x8a, 0x8a));
    앱.setPalette(팔레트);
    앱.setFont(기본글꼴());
}
