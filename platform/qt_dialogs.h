#pragma once
// The dialogs as the user sees them, on QMessageBox. Linking dorvan_dialogs makes this the
// default of dialogs() whenever a QApplication exists.

#include "platform/dialogs.h"

class QtDialogs : public Dialogs {
public:
    void plainBox(const QString& text) override;
    Answer errorDialog(const QString& text, Buttons buttons) override;
    void selfClosingBox(const QString& text, const QString& caption, int timeoutMs) override;
    void applicationError(const QString& text) override;
};
