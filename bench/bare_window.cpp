// The baselines of the start-up benchmark: a bare Qt Widgets window of the login window's size,
// with no data module, no connection and no look of ours. With --text it also shows one
// Korean line, so that it pays, like any window with text, for loading the font database.
#include "ui/first_paint_report.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(307, 189);
    window.setWindowTitle(QStringLiteral("bare"));
    if (app.arguments().contains(QStringLiteral("--text"))) {
        auto* label = new QLabel(QStringLiteral("아이디를 입력해 주십시오."), &window);
        label->move(20, 40);
    }
    FirstPaintReport::installOn(&window);
    window.show();
    return app.exec();
}
