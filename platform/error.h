#pragma once
// The one exception type of the program. Errors travel as exceptions and carry a text meant
// for a person (shown in the standard error box or written to the communication log).

#include <QString>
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
