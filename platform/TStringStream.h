#pragma once
// In-memory byte stream with a current position whose text operations go through the
// program's code page: the frame container of the server link.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <utility>

class TStringStream {
public:
    TStringStream() = default;
    explicit TStringStream(QByteArray bytes) : data_(std::move(bytes)) {}

    qsizetype size() const { return data_.size(); }
    qsizetype position() const { return pos_; }
    // Positions past the end are clamped to the end.
    void seek(qsizetype pos) { pos_ = std::clamp<qsizetype>(pos, 0, data_.size()); }
    void seekToEnd() { pos_ = data_.size(); }
    void clear() {
        data_.clear();
        pos_ = 0;
    }

    // Writes at the current position (overwriting, then growing) and moves past the bytes.
    void writeBytes(QByteArrayView bytes);
    // Text converted through the code page, with no byte-order mark, length or terminator.
    void writeString(QStringView text);
    // At most n bytes from the current position; fewer when the stream ends first.
    QByteArray readBytes(qsizetype n);
    QString readString(qsizetype n);

    // Replaces the whole content and rewinds.
    void assign(QByteArray bytes) {
        data_ = std::move(bytes);
        pos_ = 0;
    }
    const QByteArray& bytes() const { return data_; }
    QByteArray takeBytes() {
        pos_ = 0;
        return std::exchange(data_, {});
    }

private:
    QByteArray data_;
    qsizetype pos_ = 0;
};
