#pragma once
// A progress bar that can show a status text on itself: the percentage until a text is set,
// the text from then on.

#include <QProgressBar>

class StatusProgressBar : public QProgressBar {
public:
    explicit StatusProgressBar(QWidget* parent = nullptr);

    // The empty text goes back to the percentage.
    void setStatusText(const QString& text);
    const QString& statusText() const { return status_; }

    QString text() const override;

private:
    QString status_;
};
