#pragma once
// The receiving side's framing rule: a frame ends at the first "<End>" whose last byte is at
// least the 7th byte of the frame, and whatever follows that terminator begins the next frame.
// The bytes come in pieces of any size, as the socket hands them over; a terminator may be
// split across them.

#include <QByteArray>
#include <QByteArrayView>

class 프레임조립기 {
public:
    // 최대길이: the most bytes a frame may hold before its terminator.
    explicit 프레임조립기(qsizetype 최대길이) : 최대길이_(최대길이) {}

    // Takes bytes from the front of 조각: up to and including the terminator that ends the
    // frame, or all of them when it does not end there. Returns how many it took; the rest
    // belong to the next frame. Takes nothing once the frame is complete. Throws DorvanError
    // when the frame has grown to 최대길이 plus the terminator's length without ending.
    qsizetype 담기(QByteArrayView 조각);
    bool 완성() const { return 완성_; }
    // The complete frame without its terminator; the assembler starts on the next frame.
    QByteArray 꺼내기();

private:
    const qsizetype 최대길이_;
    // The frame so far, terminator bytes included until it is complete.
    QByteArray 바이트_;
    bool 완성_ = false;
};
