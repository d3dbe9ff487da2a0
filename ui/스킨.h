#pragma once
// The program's one look: flat and light, set once on the application so that every window and
// every message box shares it. The fonts the windows ask for by name come with fallbacks this
// machine has, so Korean text never shows as empty boxes.

#include <QFont>

class QApplication;

// Installs the style, palette and style sheet on the application. Call once, before any window.
void 스킨적용(QApplication& 앱);

// The windows' base font: Tahoma with an 11-pixel character height.
QFont 기본글꼴();
// Captions of labels and buttons: 굴림체, 16-pixel character height, bold.
QFont 굴림체굵게();
