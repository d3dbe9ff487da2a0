#include "ui/접근성.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace {

// Asked for every object by the name of each class in its chain, most derived first; our
// windows carry no meta-object of their own, so the login window arrives as "QWidget".
QAccessibleInterface* 창접근성(const QString& 클래스, QObject* 객체) {
    if (클래스 != QLatin1String("QWidget") || 객체 == nullptr || !객체->isWidgetType()) {
        return nullptr;
    }
    auto* 창 = static_cast<QWidget*>(객체);
    if (!창->isWindow()) {
        return nullptr;
    }
    // Named by its title, as every window is.
    return new QAccessibleWidget(창, QAccessible::Window);
}

} // namespace

void 접근성준비() {
    static const bool 준비됨 = [] {
        QAccessible::installFactory(&창접근성);
        return true;
    }();
    (void)준비됨;
}

QString 읽는이름(const QString& 캡션) {
    QString 이름 = 캡션;
    이름.remove(QLatin1Char(' '));
    return 이름;
}

void 이름표(QLabel* 라벨, QWidget* 칸) {
    라벨->setBuddy(칸);
    칸->setAccessibleName(읽는이름(라벨->text()));
}
