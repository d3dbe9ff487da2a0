/*
 * Keeps the process-wide Dialogs instance behind one lock: an installed instance wins, then one
 * made by the registered factory, then a headless fallback that logs each text and answers Cancel.
 * RecordingDialogs stores every dialog it is asked to show and hands a copy of the newest to an
 * optional callback.
 */
#include "platform/dialogs.h"

#include <QDebug>
#include <atomic>
#include <mutex>

namespace {

// Without a screen nobody can answer: the text goes to the log and the box counts as closed
// without a button.
class HeadlessDialogs : public Dialogs {
public:
    void plainBox(const QString& text) override { qWarning().noquote() << "[message]" << text; }
    Answer errorDialog(const QString& text, Buttons) override {
        qWarning().noquote() << "[error]" << text;
        return Answer::Cancel;
    }
    void selfClosingBox(const QString& text, const QString& caption, int) override {
        qWarning().noquote() << "[" + caption + "]" << text;
    }
    void applicationError(const QString& text) override {
        qWarning().noquote() << "[application error]" << text;
    }
};

std::mutex gLock;
std::unique_ptr<Dialogs> gInstalled;
std::unique_ptr<Dialogs> gDefault; // made by the factory once; lives until exit
std::atomic<DefaultDialogsFactory> gFactory{nullptr};

} // namespace

// The factory runs under the lock and its instance is kept once made; when no factory is set or it
// returns null, the headless instance serves and the factory is asked again on the next call.
Dialogs& dialogs() {
    std::lock_guard lock(gLock);
    if (gInstalled) {
        return *gInstalled;
    }
    if (!gDefault) {
        if (const DefaultDialogsFactory factory = gFactory.load()) {
            gDefault = factory();
        }
    }
    if (gDefault) {
        return *gDefault;
    }
    static HeadlessDialogs headless;
    return headless;
}

// Returns the previously installed instance, possibly null, so the caller can put it back later;
// installing null falls back to the default.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> next) {
    std::lock_guard lock(gLock);
    std::swap(gInstalled, next);
    return next;
}

void setDefaultDialogsFactory(DefaultDialogsFactory factory) {
    gFactory.store(factory);
}

void RecordingDialogs::notify() {
    if (onShown) {
        // A copy: the callback may show another dialog, which grows the vector.
        const Shown last = shown.back();
        onShown(last);
    }
}

void RecordingDialogs::plainBox(const QString& text) {
    shown.push_back({Kind::Plain, text, {}, 0, Buttons::Ok});
    notify();
}

Dialogs::Answer RecordingDialogs::errorDialog(const QString& text, Buttons buttons) {
    shown.push_back({Kind::Error, text, {}, 0, buttons});
    notify();
    // An Ok-only dialog can only be answered with Ok; any other set of buttons returns the answer
    // held in nextAnswer.
    return buttons == Buttons::Ok ? Answer::Ok : nextAnswer;
}

void RecordingDialogs::selfClosingBox(const QString& text, const QString& caption, int timeoutMs) {
    shown.push_back({Kind::SelfClosing, text, caption, timeoutMs, Buttons::Ok});
    notify();
}

void RecordingDialogs::applicationError(const QString& text) {
    shown.push_back({Kind::ApplicationError, text, {}, 0, Buttons::Ok});
    notify();
}
