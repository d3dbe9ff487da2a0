#pragma once
// The skin's controls: flat panels on the button-face grey, thin borders, no gradients, one
// accent colour. Drawn by a style over Fusion rather than by a style sheet, which would be
// matched against every control as it is made and shown and costs the start-up of a window
// more than everything else it draws.

#include <QProxyStyle>

class 평면스타일 : public QProxyStyle {
public:
    평면스타일();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
};
