#pragma once
// For the start-up benchmark: with DORVAN_REPORT_FIRST_PAINT set in the environment, the first
// paint of the watched window prints "first-paint <monotonic clock in ns> cpu <ns>" on standard
// output and ends the event loop; cpu is what the process's threads have run so far, a figure that
// a busy machine changes less than the wall time. Without the variable, nothing is installed.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <ctime>

class FirstPaintReport : public QObject {
public:
    static void installOn(QObject* window) {
        if (qEnvironmentVariableIsSet("DORVAN_REPORT_FIRST_PAINT")) {
            window->installEventFilter(new FirstPaintReport(window));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("first-paint %lld cpu %lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec,
                        cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit FirstPaintReport(QObject* parent) : QObject(parent) {}
    bool reported_ = false;
};
