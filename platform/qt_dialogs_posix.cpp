/*
 * Outside Windows the self-closing box is always the widget one.
 */
#include "platform/qt_dialogs.h"

void QtDialogs::selfClosingBox(const QString& text, const QString& caption, int timeoutMs) {
    widgetSelfClosingBox(text, caption, timeoutMs);
}
