#pragma once
// Work that the first sight of a window need not wait for: run once, from the event loop, right
// after the first paint of any of the application's windows (the login window, or a box shown
// before it). The window icon, for one: the task bar and the window manager take it as well a
// moment after the window appears, and decoding every size of it (with the image plugins it
// loads) would otherwise come before the user sees anything.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

class AfterFirstPaint : public QObject {
public:
    static void install(std::function<void()> work) {
        QCoreApplication::instance()->installEventFilter(new AfterFirstPaint(std::move(work)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && work_) {
            // Posted, not run here: the paint finishes and reaches the screen first.
            QTimer::singleShot(0, QCoreApplication::instance(), std::exchange(work_, nullptr));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit AfterFirstPaint(std::function<void()> work)
        : QObject(QCoreApplication::instance()), work_(std::move(work)) {}
    std::function<void()> work_;
};
