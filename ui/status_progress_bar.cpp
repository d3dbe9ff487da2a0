#include "ui/status_progress_bar.h"

StatusProgressBar::StatusProgressBar(QWidget* parent) : QProgressBar(parent) {
    setAlignment(Qt::AlignCenter);
    setTextVisible(true);
}

void StatusProgressBar::setStatusText(const QString& text) {
    status_ = text;
    update();
}

// The status is shown as it is: unlike the bar's own format, a '%' in a file name stays a '%'.
QString StatusProgressBar::text() const {
    return status_.isEmpty() ? QProgressBar::text() : status_;
}
