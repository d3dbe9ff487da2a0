#pragma once
// The launcher's framing rule written out byte by byte, as the reference the real readers are
// held to: a frame ends where the bytes since its start, at least seven of them, end with the
// terminator.

#include "link/ServerUtil.h"

#include <QByteArray>
#include <vector>

// Appends the complete frames of `bytes` (terminators removed) to 프레임들 and sets 남은 to
// the bytes of the unfinished one. False, with 남은 unset, when a frame outgrows 최대 bytes.
inline bool 모델로자르기(const QByteArray& bytes, qsizetype 최대, std::vector<QByteArray>& 프레임들,
                         qsizetype& 남은) {
    const QByteArrayView terminator(kFrameTerminator, kTerminatorLength);
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const qsizetype length = i + 1 - start;
        if (length >= 7 && bytes.at(i) == '>' &&
            QByteArrayView(bytes).sliced(i + 1 - kTerminatorLength, kTerminatorLength) ==
                terminator) {
            프레임들.push_back(bytes.mid(start, length - kTerminatorLength));
            start = i + 1;
        } else if (length >= 최대 + kTerminatorLength) {
            return false;
        }
    }
    남은 = bytes.size() - start;
    return true;
}
