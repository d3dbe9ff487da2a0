#pragma once
// The server's event log: one line per event on stderr, written whole so that lines from the
// I/O thread and the workers never interleave.

#include <QString>

namespace 서버로그 {

// "2026-01-31T00:00:00.123Z <text>" (UTC). Never throws.
void 쓰기(const QString& 내용);

// Text that came from a peer, made safe for one log line: control characters become \xNN
// escapes and it is cut at 64 characters, so no peer can forge or flood lines.
QString 안전하게(const QString& 텍스트);

} // namespace 서버로그
