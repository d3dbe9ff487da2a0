#pragma once
// What a screen reader hears of the windows. The toolkit exposes the controls on the platform's
// accessibility bus by itself; what it cannot know is filled in here: the login window is a
// window, a caption spread out with spaces is one word, and a field is named by the label a
// sighted user reads beside it.

#include <QString>

class QLabel;
class QWidget;

// Once, before the first window is made: a top-level plain widget (the login window) is
// announced as a window by its caption; the toolkit alone would present it as an unnamed filler.
void 접근성준비();

// A caption as it is read aloud: "취 소" is the word 취소, and read with its space it would be
// spelt out syllable by syllable.
QString 읽는이름(const QString& 캡션);

// The label names the field it stands beside, and is its buddy, so the bus relates the two.
void 이름표(QLabel* 라벨, QWidget* 칸);
