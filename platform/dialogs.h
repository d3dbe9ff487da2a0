#pragma once
// Every message box the program shows goes through this one interface, so a test can answer
// them and see what was shown. Nobody installs the Qt implementation (QtDialogs): linking the
// dorvan_dialogs library makes it the default (see dialogs() below). Tests install a
// RecordingDialogs.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Dialogs {
public:
    enum class Answer { Ok, Cancel };
    enum class Buttons { Ok, OkCancel };

    virtual ~Dialogs() = default;

    // The platform's plain message box: the text and an OK button.
    virtual void plainBox(const QString& text) = 0;
    // The message dialog of the error kind (error icon). Returns Cancel also when the dialog
    // is closed without a button.
    virtual Answer errorDialog(const QString& text, Buttons buttons) = 0;
    // No owner, on top of everything, information icon, OK; closes itself after timeoutMs.
    virtual void selfClosingBox(const QString& text, const QString& caption, int timeoutMs) = 0;
    // The application's standard error report: the error's text, an error icon, OK, and the
    // application title (the executable's name without extension) as caption.
    virtual void applicationError(const QString& text) = 0;
};

// The dialogs in use; never null. Until something is installed: a QtDialogs when the dorvan_dialogs
// library is linked and a QApplication exists, otherwise a headless stand-in that writes the
// text to the Qt log and answers as if the box had been closed without a button (Cancel).
Dialogs& dialogs();
// Installs another implementation (tests); returns the previous one. Null goes back to the
// default above.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> next);

// Hook for the library that holds the Qt implementation (it registers itself when linked): the
// factory returns the default dialogs, or null when they cannot be shown (no QApplication).
using DefaultDialogsFactory = std::unique_ptr<Dialogs> (*)();
void setDefaultDialogsFactory(DefaultDialogsFactory factory);

// Records every dialog and answers it without showing anything.
class RecordingDialogs : public Dialogs {
public:
    enum class Kind { Plain, Error, SelfClosing, ApplicationError };
    struct Shown {
        Kind kind;
        QString text;
        QString caption;   // self-closing box only
        int timeoutMs = 0; // self-closing box only
        Buttons buttons = Buttons::Ok;
    };

    void plainBox(const QString& text) override;
    Answer errorDialog(const QString& text, Buttons buttons) override;
    void selfClosingBox(const QString& text, const QString& caption, int timeoutMs) override;
    void applicationError(const QString& text) override;

    std::vector<Shown> shown;
    // Answer for errorDialog with OK and Cancel.
    Answer nextAnswer = Answer::Ok;
    // Called after a dialog has been recorded (a test can act "while the box is open").
    std::function<void(const Shown&)> onShown;

private:
    void notify();
};
