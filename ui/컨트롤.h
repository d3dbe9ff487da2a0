#pragma once
// The controls both windows are made of, placed in pixels and named after their members so
// that tests find them by name.

#include "ui/스킨.h"
#include "ui/접근성.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

template <class T> T* 컨트롤만들기(QWidget* 부모, const char* 이름) {
    auto* w = new T(부모);
    w->setObjectName(QString::fromUtf8(이름));
    return w;
}

// A caption in bold 굴림체, sized to its text, read aloud as one word.
inline QLabel* 캡션라벨(QWidget* 부모, const char* 이름, const QString& 글, int 왼쪽, int 위) {
    auto* 라벨 = 컨트롤만들기<QLabel>(부모, 이름);
    라벨->setText(글);
    라벨->setAccessibleName(읽는이름(글));
    라벨->setFont(굴림체굵게());
    라벨->adjustSize();
    라벨->move(왼쪽, 위);
    return 라벨;
}

// A 203-pixel field of the control's own height, with its cue text shown while it is empty; a
// screen reader reads the cue as the field's description, whatever the field holds.
inline QLineEdit* 입력칸(QWidget* 부모, const char* 이름, const QString& 안내, int 왼쪽, int 위) {
    auto* 칸 = 컨트롤만들기<QLineEdit>(부모, 이름);
    칸->setPlaceholderText(안내);
    칸->setAccessibleDescription(안내);
    칸->setGeometry(왼쪽, 위, 203, 칸->sizeHint().height());
    return 칸;
}

// An 87 × 41 button captioned in bold 굴림체, named by its caption read as one word.
inline QPushButton* 캡션버튼(QWidget* 부모, const char* 이름, const QString& 글, int 왼쪽, int 위) {
    auto* 버튼 = 컨트롤만들기<QPushButton>(부모, 이름);
    버튼->setText(글);
    버튼->setAccessibleName(읽는이름(글));
    버튼->setFont(굴림체굵게());
    버튼->setGeometry(왼쪽, 위, 87, 41);
    return 버튼;
}
