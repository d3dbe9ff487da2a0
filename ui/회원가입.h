#pragma once
// The sign-up window: checks the fields, offers the default recommender, sends the sign-up
// request and closes with the result OK when the server answers "성공". The ID and password it
// sends stay in 현재아이디 and 현재암호 for the login window, whatever the outcome.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class T폼_회원가입 : public QDialog {
public:
    explicit T폼_회원가입(QWidget* owner);

    QLineEdit* 에디트_아이디;
    QLineEdit* 에디트_암호;
    QLabel* cxLabel1;
    QLabel* cxLabel2;
    QLineEdit* 에디트_전화번호;
    QLineEdit* 에디트_추천인;
    QLabel* cxLabel3;
    QLabel* cxLabel4;
    QPushButton* 버튼_가입;
    QPushButton* 버튼_취소;
    QLabel* cxLabel5;

    void 버튼_가입Click();
    void 버튼_취소Click();

protected:
    // The window has no keys of its own: Enter reaches only a button that has the focus, and
    // Escape does nothing (a dialog would close on it); 취 소 and the close box close it.
    void keyPressEvent(QKeyEvent* event) override;
};

// The telephone rule: at least 10 characters, "01" first, and a fourth character other than "1".
// Nothing else is looked at.
bool 전화번호확인(const QString& 전화번호);
