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
    입력잠금(QWidget* 창, std::initializer_list<QWidget*> 입력들) : 창_(창) {
        이전초점_ = 창->focusWidget();
        for (QWidget* w : 입력들) {
            if (w->isEnabled()) {
                w->setEnabled(false);
                입력들_.emplace_back(w);
            }
        }
    }
    ~입력잠금() { 풀기(); }
    입력잠금(const 입력잠금&) = delete;
    입력잠금& operator=(const 입력잠금&) = delete;

    void 풀기() {
        for (const QPointer<QWidget>& w : 입력들_) {
            if (w) {
                w->setEnabled(true);
            }
        }
        입력들_.clear();
        if (이전초점_ && 창_ && 창_->isVisible()) {
            이전초점_->setFocus();
        }
        이전초점_ = nullptr;
    }

private:
    QPointer<QWidget> 창_;
    QPointer<QWidget> 이전초점_;
    std::vector<QPointer<QWidget>> 입력들_;
};
