#pragma once
// For the start-up benchmark: with DORVAN_REPORT_FIRST_PAINT set in the environment, the first
// paint of the watched window prints "first-paint <monotonic clock in ns> cpu <ns>" on standard
// output and ends the event loop; cpu is what the process's threads have run so far, a figure that
// a busy machine changes less than the wall time. Without the variable, nothing is installed.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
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
            // The steady clock is the system's monotonic clock, which the benchmark reads too;
            // std::clock is the processor time the process has used so far.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const long long cpu = static_cast<long long>(std::clock()) *
                                  (1'000'000'000LL / static_cast<long long>(CLOCKS_PER_SEC));
            std::printf("first-paint %lld cpu %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                        cpu);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit FirstPaintReport(QObject* parent) : QObject(parent) {}
    bool reported_ = false;
};
