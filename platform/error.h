#pragma once
// The one exception type of the program. Errors travel as exceptions and carry a text meant
// for a person (shown in the standard error box or written to the communication log).

#include <QString>
#include <cstring>
#include <exception>
#include <string>

class DorvanError : public std::exception {
public:
    explicit DorvanError(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The text of any exception, for logs and error boxes.
inline QString errorText(const std::exception& e) {
    if (auto* d = dynamic_cast<const DorvanError*>(&e)) {
        return d->message();
    }
    return QString::fromUtf8(e.what());
}

// The system's text for an errno value, for a person (thread-safe, unlike strerror).
inline QString systemError(int err) {
    char buffer[256];
#ifdef _WIN32
    // The C runtime's own texts; strerror_s always ends the text within the buffer.
    if (strerror_s(buffer, sizeof buffer, err) != 0) {
        return QStringLiteral("error %1").arg(err);
    }
    return QString::fromLocal8Bit(buffer);
#else
    // GNU strerror_r returns the text, in buffer or in static storage of its own.
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
#endif
}
