#pragma once
// What a person sees of a window's controls, measured with the fonts the controls draw with:
// every text fits inside its control and inside the window, no control covers another's text,
// and the face a control asks for draws each of its characters itself (a face without Hangul
// shows Korean through a slower fallback search, or as boxes where none has it).

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

namespace what_a_user_sees {

// The text a control shows, the part of the control it is drawn in (in the control's own
// coordinates) and how it is aligned there; no text for a control that shows none.
struct ShownText {
    QString text;
    QRect area;
    Qt::Alignment alignment;
};

inline ShownText shownText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return {label->text(), label->contentsRect(), label->alignment()};
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return {button->text(),
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
                Qt::AlignCenter};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // The cue text while the field is empty; the frame and the field's own margins take
        // their part of the width.
        const QMargins margins = edit->textMargins();
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        return {edit->text().isEmpty() ? edit->placeholderText() : edit->text(),
                edit->contentsRect().marginsRemoved(margins).adjusted(frame, 0, -frame, 0),
                edit->alignment()};
    }
    if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        return {bar->text(), bar->contentsRect(), Qt::AlignCenter};
    }
    return {};
}

// The pixels a control's text is inked on, in the window's coordinates.
inline QRect inkInWindow(QWidget* w, const ShownText& shown) {
    const QFontMetrics metrics(w->font());
    const QRect line =
        metrics.boundingRect(shown.area, int(shown.alignment | Qt::TextSingleLine), shown.text);
    return metrics.tightBoundingRect(shown.text)
        .translated(line.left(), line.top() + metrics.ascent())
        .translated(w->pos());
}

// Checks every direct child control of `window` as it is now: each text whole inside its
// control, inside the window and under no other control (a control's bare edges may touch or
// overlap where no text is), drawn by the face it asks for.
inline void expectEveryTextShownWhole(QWidget* window) {
    const QList<QWidget*> controls =
        window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : controls) {
        const ShownText shown = shownText(w);
        if (!w->isVisible() || shown.text.isEmpty()) {
            continue;
        }
        SCOPED_TRACE(w->objectName().toStdString());
        const QFontMetrics metrics(w->font());
        EXPECT_LE(metrics.horizontalAdvance(shown.text), shown.area.width())
            << "text cut off at the side: " << shown.text.toStdString();
        EXPECT_LE(metrics.height(), shown.area.height())
            << "text cut off at the bottom: " << shown.text.toStdString();
        const QRect ink = inkInWindow(w, shown);
        EXPECT_TRUE(window->rect().contains(ink)) << "text reaches outside the window";
        for (QWidget* other : controls) {
            if (other != w && other->isVisible()) {
                EXPECT_FALSE(ink.intersects(other->geometry()))
                    << "text under " << other->objectName().toStdString();
            }
        }
        EXPECT_EQ(QFontInfo(w->font()).family(), w->font().family())
            << "the face asked for is not the face drawn";
        const QRawFont face = QRawFont::fromFont(w->font());
        for (const QChar c : shown.text) {
            if (!c.isSpace()) {
                EXPECT_TRUE(face.supportsCharacter(c))
                    << "no glyph of its own for " << QString(c).toStdString();
            }
        }
    }
}

} // namespace what_a_user_sees
