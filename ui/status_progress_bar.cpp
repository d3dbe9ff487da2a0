#include "ui/status_progress_bar.h"

#include <algorithm>

namespace {
// The underlying bar's steps; the 64-bit values are mapped onto them. A few more than the bar
// has pixels: every step shows, and no step goes unseen.
constexpr int kSteps = 1'000;
} // namespace

StatusProgressBar::StatusProgressBar(QWidget* parent) : QProgressBar(parent) {
    setAlignment(Qt::AlignCenter);
    setTextVisible(true);
    setRange(0, kSteps);
    sync();
}

void StatusProgressBar::setMaximum64(qint64 maximum) {
    maximum_ = maximum;
    sync();
}

void StatusProgressBar::setPosition64(qint64 position) {
    position_ = position;
    sync();
}

void StatusProgressBar::setStatusText(const QString& text) {
    status_ = text;
    nameAfterText();
    update();
}

// A screen reader names the bar by what it shows: the status text, or the percentage before
// there is one. Its value (position between minimum and maximum) it reads from the bar itself.
void StatusProgressBar::nameAfterText() {
    setAccessibleName(text());
}

void StatusProgressBar::sync() {
    int step = 0;
    if (maximum_ > 0) {
        const qint64 clamped = std::clamp<qint64>(position_, 0, maximum_);
        // In long double: a byte count times the steps can overflow 64 bits.
        step = int(static_cast<long double>(clamped) * kSteps / maximum_);
    }
    setValue(step);
    if (status_.isEmpty()) {
        nameAfterText();
    }
    update();
}

// The status is shown as it is: unlike the bar's own format, a '%' in a file name stays a '%'.
QString StatusProgressBar::text() const {
    if (!status_.isEmpty()) {
        return status_;
    }
    return QString::number(value() * 100 / kSteps) + QLatin1Char('%');
}
