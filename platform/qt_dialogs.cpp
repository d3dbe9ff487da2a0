#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

namespace {

// The caption of the plain box and of the error report: the executable's name without extension.
QString applicationTitle() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Texts break lines with a lone carriage return, as the original platform's boxes do; Qt's
// labels break only at line feeds.
QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Every box shows its text as it is: a refusal text comes from the server, an error text may
// carry a file name or a peer's reply, and the automatic format would render any of them that
// looks like markup (a link to click, an image to load from a path the sender names).
void showAsPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
}

std::unique_ptr<Dialogs> makeQtDialogs() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    return std::make_unique<QtDialogs>();
}

// Registers at load time, so that linking this library is all it takes.
[[maybe_unused]] const bool gRegistered = [] {
    setDefaultDialogsFactory(&makeQtDialogs);
    return true;
}();

} // namespace

void QtDialogs::plainBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), displayText(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    showAsPlainText(box);
    box.exec();
}

Dialogs::Answer QtDialogs::errorDialog(const QString& text, Buttons buttons) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("오류"), displayText(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    showAsPlainText(box);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    if (buttons == Buttons::OkCancel) {
        box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    }
    box.exec();
    // Escape, the close button and Cancel all count as "not OK".
    return box.clickedButton() == ok ? Answer::Ok : Answer::Cancel;
}

void QtDialogs::widgetSelfClosingBox(const QString& text, const QString& caption, int timeoutMs) {
    // No owner: the box must stay visible even when the window that caused it goes away.
    QMessageBox box(QMessageBox::Information, caption, displayText(text), QMessageBox::Ok, nullptr);
    showAsPlainText(box);
    // Modality first: QMessageBox resets the window flags when its modality is set.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(timeoutMs, &box, [&box] { box.done(QMessageBox::Ok); });
    // With no owner, nothing hands the keyboard back when the box closes: the window the user
    // was typing in gets it again, as it would from a box it owned.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    if (previous && previous->isVisible()) {
        previous->activateWindow();
    }
}

void QtDialogs::applicationError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), displayText(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    showAsPlainText(box);
    box.exec();
}

bool installQtKoreanTexts(QCoreApplication& app) {
    // Korean whatever the session's locale: every other text the user reads is Korean.
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    // The application owns it from here and outlives every box.
    texts->setParent(&app);
    return QCoreApplication::installTranslator(texts.release());
}
