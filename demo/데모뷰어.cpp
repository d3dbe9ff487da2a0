// The demo stand-in for the statistics viewer: a window titled "Merovan" that says for whom the
// launcher started it and with which launch stamp. It takes the command line the launcher
// gives (ID, password, stamp) and never shows or prints the password.

#include "ui/스킨.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    스킨적용(app);
    const QStringList args = app.arguments().mid(1);
    const QString id = args.value(0);
    const QString stamp = args.size() >= 3 ? args.last() : QString();

    // One line for whoever started it from a terminal, and for the tests.
    std::printf("Merovan: started for \"%s\" with launch stamp %s\n", qPrintable(id),
                qPrintable(stamp));
    std::fflush(stdout);

    QWidget window;
    window.setObjectName(QStringLiteral("Merovan"));
    window.setWindowTitle(QStringLiteral("Merovan"));
    auto* layout = new QVBoxLayout(&window);
    // The ID comes from the command line: shown as typed, never read as markup.
    auto line = [layout](const QString& text) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        return label;
    };
    line(QStringLiteral("통계 뷰어 (데모)"))->setFont(굴림체굵게());
    line(id.isEmpty() ? QStringLiteral("아이디 없이 실행되었습니다.")
                      : QStringLiteral("%1 님을 위해 실행되었습니다.").arg(id));
    line(QStringLiteral("실행 도장: %1").arg(stamp.isEmpty() ? QStringLiteral("없음") : stamp));
    line(QStringLiteral("시작 시각: %1")
             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    window.resize(340, 170);
    window.show();
    return app.exec();
}
