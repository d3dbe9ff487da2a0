#pragma once
// The dialogs as the user sees them, on QMessageBox. Linking dorvan_dialogs makes this the
// default of dialogs() whenever a QApplication exists.

#include "platform/dialogs.h"

class QCoreApplication;

class QtDialogs : public Dialogs {
public:
    void plainBox(const QString& text) override;
    Answer errorDialog(const QString& text, Buttons buttons) override;
    void selfClosingBox(const QString& text, const QString& caption, int timeoutMs) override;
    void applicationError(const QString& text) override;

private:
    // The self-closing box on Qt's widgets: the one shown, but on Windows, where the system's
    // own box serves and this is kept for a system that lacks it.
    void widgetSelfClosingBox(const QString& text, const QString& caption, int timeoutMs);
};

// Qt's own Korean texts (the standard buttons read 확인 and 취소), from the system's Qt
// translations; the program's own texts are Korean already. False when they are not installed,
// and the buttons stay English.
bool installQtKoreanTexts(QCoreApplication& app);
