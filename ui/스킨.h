#pragma once
// The program's one look: flat and light, set once on the application so that every window and
// every message box shares it. Where this machine lacks a face the windows name, the font names
// the installed face that stands in for it, so Korean text never shows as empty boxes.

#include <QFont>

class QApplication;

// Installs the style, palette and font on the application. Call once, before any window.
void 스킨적용(QApplication& 앱);

// The windows' base font: Tahoma (else NanumGothic, DejaVu Sans, Liberation Sans, the first this
// machine has) with an 11-pixel character height. Needs the application.
QFont 기본글꼴();
// Captions of labels and buttons: 굴림체 (else NanumGothicCoding, NanumGothic, DejaVu Sans Mono),
// 16-pixel character height, bold. Needs the application.
QFont 굴림체굵게();
