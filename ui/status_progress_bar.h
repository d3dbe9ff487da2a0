#pragma once
// A progress bar that can show a status text on itself: the percentage until a text is set,
// the text from then on. Its maximum and position are 64-bit (byte counts of large archives);
// a maximum of zero or less (size unknown) shows an empty bar.

#include <QProgressBar>

class StatusProgressBar : public QProgressBar {
public:
    explicit StatusProgressBar(QWidget* parent = nullptr);

    void setMaximum64(qint64 maximum);
    void setPosition64(qint64 position);
    qint64 maximum64() const { return maximum_; }
    qint64 position64() const { return position_; }

    // The empty text goes back to the percentage.
    void setStatusText(const QString& text);
    const QString& statusText() const { return status_; }

    QString text() const override;

private:
    void sync();
    void nameAfterText();

    QString status_;
    qint64 maximum_ = 100;
    qint64 position_ = 0;
};
