/*
 * Draws buttons, line edits and progress bars in a flat look with one-pixel borders, as a proxy
 * over the Fusion style; every other element, and every option that is not a progress bar, falls
 * through to Fusion. The shared colours below pick the fill and border for each state. The metric
 * and sub-rectangle overrides set the room inside fields and let a progress bar's text lie across
 * the whole bar.
 */
#include "ui/평면스타일.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace {

const QColor 테두리(0x9a, 0xa6, 0xb6);
const QColor 강조(0x3d, 0x73, 0xbd);
const QColor 버튼바탕(0xfb, 0xfb, 0xfc);
const QColor 올린바탕(0xe8, 0xf0, 0xfb);
const QColor 올린테두리(0x5b, 0x8c, 0xcc);
const QColor 누른바탕(0xd2, 0xe1, 0xf5);
const QColor 꺼진바탕(0xf1, 0xf1, 0xf1);
const QColor 꺼진테두리(0xc4, 0xc9, 0xd0);
const QColor 막대(0x8d, 0xb3, 0xe6);
const QColor 막대글(0x20, 0x20, 0x20);

// A panel with a one-pixel border drawn on the pixel grid, its corners rounded by `반지름`.
void 판그리기(QPainter* p, const QRect& r, const QColor& 바탕, const QColor& 선, qreal 반지름) {
    p->save();
    // Antialiasing only for rounded corners, so a square panel keeps crisp edges.
    p->setRenderHint(QPainter::Antialiasing, 반지름 > 0);
    p->setPen(QPen(선, 1));
    p->setBrush(바탕);
    // A one-pixel pen is centred on the path, so the half-pixel inset puts the stroke exactly on
    // r's outer pixels. Example: an 87 × 41 rect becomes (0.5, 0.5)–(86.5, 40.5), and the stroke
    // covers pixel columns 0 and 86.
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 반지름, 반지름);
    p->restore();
}

bool 입력칸인가(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) != nullptr;
}

} // namespace

// QProxyStyle takes ownership of the Fusion style passed to it.
평면스타일::평면스타일() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void 평면스타일::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    const bool 켜짐 = option->state & State_Enabled;
    switch (element) {
    // The later checks win over the earlier ones. Hover sets both colours, pressed or checked
    // replaces only the fill, and focus replaces only the border. So a button that is hovered,
    // pressed and focused draws 누른바탕 with a 강조 border, and a disabled button ignores all three.
    case PE_PanelButtonCommand: {
        QColor 바탕 = 버튼바탕;
        QColor 선 = 테두리;
        if (!켜짐) {
            바탕 = 꺼진바탕;
            선 = 꺼진테두리;
        } else {
            if (option->state & State_MouseOver) {
                바탕 = 올린바탕;
                선 = 올린테두리;
            }
            if (option->state & (State_Sunken | State_On)) {
                바탕 = 누른바탕;
            }
            if (option->state & State_HasFocus) {
                선 = 강조;
            }
        }
        판그리기(painter, option->rect, 바탕, 선, 2);
        return;
    }
    case PE_FrameFocusRect:
        // A button shows its focus by its border.
        if (qobject_cast<const QAbstractButton*>(widget) != nullptr) {
            return;
        }
        break;
    case PE_PanelLineEdit: {
        const QColor 바탕 = 켜짐 ? option->palette.color(QPalette::Base) : 꺼진바탕;
        const QColor 선 = !켜짐 ? 꺼진테두리 : (option->state & State_HasFocus) ? 강조 : 테두리;
        const auto* 틀 = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // A field without a frame is only filled, with no border.
        if (틀 != nullptr && 틀->lineWidth <= 0) {
            painter->fillRect(option->rect, 바탕);
        } else {
            판그리기(painter, option->rect, 바탕, 선, 1);
        }
        return;
    }
    case PE_FrameLineEdit:
        return; // drawn with the panel
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void 평면스타일::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const auto* 막대틀 = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // Only progress-bar options are handled in this method; every other control is drawn by Fusion
    // as it is.
    if (막대틀 == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    switch (element) {
    case CE_ProgressBarGroove:
        판그리기(painter, option->rect, Qt::white, 테두리, 1);
        return;
    case CE_ProgressBarContents: {
        // Computed in 64 bits so that the products below cannot overflow int; for
        // StatusProgressBar the range is 0 to 1000.
        const qint64 범위 = qint64(막대틀->maximum) - 막대틀->minimum;
        // An empty or inverted range draws no fill, which also keeps the division below from
        // dividing by zero.
        if (범위 <= 0) {
            return;
        }
        const qint64 된만큼 =
            std::clamp<qint64>(qint64(막대틀->progress) - 막대틀->minimum, 0, 범위);
        // Example: a 299-pixel bar has 297 pixels inside its border, and progress 500 of 1000
        // fills 297 × 500 / 1000 = 148 pixels.
        QRect 안 = option->rect.adjusted(1, 1, -1, -1);
        안.setWidth(int(안.width() * 된만큼 / 범위));
        if (!안.isEmpty()) {
            painter->fillRect(안, 막대);
        }
        return;
    }
    case CE_ProgressBarLabel:
        if (막대틀->textVisible) {
            painter->save();
            painter->setPen(막대글);
            // The bar's own alignment decides the horizontal placement, and the text is always
            // centred vertically.
            painter->drawText(option->rect, int(막대틀->textAlignment) | Qt::AlignVCenter,
                              막대틀->text);
            painter->restore();
        }
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
}

int 평면스타일::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    // A field's border and one pixel of room inside it.
    if (metric == PM_DefaultFrameWidth && 입력칸인가(widget)) {
        return 2;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect 평면스타일::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const {
    switch (element) {
    case SE_LineEditContents:
        // The border, then three pixels of room beside the text and one above and below.
        return option->rect.adjusted(4, 2, -4, -2);
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
    case SE_ProgressBarLabel:
        // The status text is drawn across the bar, on top of it.
        return option->rect;
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}
