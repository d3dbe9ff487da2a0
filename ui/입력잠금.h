#pragma once
// Disables a window's inputs while one of its exchanges waits (the wait processes window
// messages, and a second click would start a second exchange inside the first), and gives them
// back, with the keyboard focus where it was, when the scope ends.

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

class 입력잠금 {
public:
    입력잠금(QWidget* 창, std::initializer_list<QWidget*> 입력들) : F창(창) {
        F이전초점 = 창->focusWidget();
        for (QWidget* w : 입력들) {
            if (w->isEnabled()) {
                w->setEnabled(false);
                F입력들.emplace_back(w);
            }
        }
    }
    ~입력잠금() { 풀기(); }
    입력잠금(const 입력잠금&) = delete;
    입력잠금& operator=(const 입력잠금&) = delete;

    void 풀기() {
        for (const QPointer<QWidget>& w : F입력들) {
            if (w) {
                w->setEnabled(true);
            }
        }
        F입력들.clear();
        if (F이전초점 && F창 && F창->isVisible()) {
            F이전초점->setFocus();
        }
        F이전초점 = nullptr;
    }

private:
    QPointer<QWidget> F창;
    QPointer<QWidget> F이전초점;
    std::vector<QPointer<QWidget>> F입력들;
};
