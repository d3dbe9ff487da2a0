#pragma once
// Server-link helpers shared by both ends: the frame codec and the name=value body, whose lines
// platform's NameValueList holds. The address helpers, which only the launcher needs, are in
// ServerUtil_주소.h.
//
// A frame is the six-character request code followed by the body; while it is queued, sent,
// received and stored the body is one zlib stream. On the wire "<End>" follows the frame.

#include "platform/TStringStream.h"
#include "platform/name_value_list.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Bytes 0..5 of every frame.
inline constexpr qsizetype kCodeLength = 6;
// The frame terminator on the wire.
inline constexpr char kFrameTerminator[] = "<End>";
inline constexpr qsizetype kTerminatorLength = 5;
// A body that inflates beyond this is treated as corrupt rather than exhausting memory.
inline constexpr qsizetype kMaxPlainBody = 16 * 1024 * 1024;

// Request codes.
inline const QString 코드_로그인 = QStringLiteral("100001");
inline const QString 코드_회원가입 = QStringLiteral("110001");
inline const QString 코드_버젼 = QStringLiteral("120001");
inline const QString 코드_서버날짜 = QStringLiteral("999998");

// Compresses the body (bytes 6..end) in place as one zlib stream, keeping the code, and leaves
// the stream at its start. An empty frame stays empty. Throws DorvanError on a zlib failure;
// the frame then keeps its bytes.
void 스트림압축(TStringStream& 스트림);

// Turns a compressed frame back into code and plain body, positioned at its start. Never
// throws: a body that is not exactly one complete zlib stream (wrong header, corrupt data,
// bad checksum, early end, trailing bytes, preset dictionary, zero bytes) or that inflates
// beyond kMaxPlainBody leaves the frame empty.
void 스트림압축풀기(TStringStream& 스트림) noexcept;

// Why 스트림압축풀기 left a frame empty. The server needs the difference: a peer that sends a
// body beyond its cap is cut off, a merely corrupt body is answered and the peer kept.
enum class 압축풀기결과 { 성공, 손상, 너무큼 };
// The same operation with the caller's cap on the plain body (at most kMaxPlainBody) and the
// reason for a failure. An empty frame stays empty and counts as 성공.
압축풀기결과 스트림압축풀기(TStringStream& 스트림, qsizetype 최대본문) noexcept;

// A frame as it travels: the code, the body compressed as one zlib stream, the terminator.
// Both ends and every test build their frames with it, so none can drift from the others.
// Throws DorvanError on a zlib failure.
QByteArray 전송프레임(const QString& 코드, const QString& 본문);

// The body of a plain frame (everything after the code) as text; a NUL byte ends it.
QString 본문텍스트(const TStringStream& 스트림);
// The same for a request the server must read exactly as it was sent: nothing when the body
// holds a NUL or any byte sequence that is not text in the code page, instead of a guess.
std::optional<QString> 엄격한본문텍스트(const TStringStream& 스트림);
