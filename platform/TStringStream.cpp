/*
 * Byte reads and writes at the stream's position, with text passed through codepage encode and
 * decode, so readString's count is in encoded bytes, not characters.
 */
#include "platform/TStringStream.h"

#include "platform/codepage.h"

#include <cstring>

void TStringStream::writeBytes(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    if (pos_ == data_.size()) {
        data_.append(bytes);
    } else {
        // Overwrites in place and grows only past the end: at position 2 of 4 bytes, writing 5
        // resizes to 7.
        const qsizetype end = pos_ + bytes.size();
        if (end > data_.size()) {
            data_.resize(end);
        }
        std::memcpy(data_.data() + pos_, bytes.data(), size_t(bytes.size()));
    }
    pos_ += bytes.size();
}

void TStringStream::writeString(QStringView text) {
    writeBytes(codepage::encode(text));
}

QByteArray TStringStream::readBytes(qsizetype n) {
    // A negative n reads nothing.
    const qsizetype take = std::clamp<qsizetype>(n, 0, data_.size() - pos_);
    QByteArray out = data_.mid(pos_, take);
    pos_ += take;
    return out;
}

QString TStringStream::readString(qsizetype n) {
    return codepage::decode(readBytes(n));
}
