#pragma once
// The server's event log: one line per event on stderr. Lines are handed to a log thread
// through a bounded queue and written whole, in order, so no thread of the server ever waits
// for stderr: when the queue is full (a slow reader), lines are dropped and counted, and the
// count is written once the writer catches up. Events one peer can cause at will are limited
// per peer address and kind of event (쓸까).

#include <QString>

namespace 서버로그 {

// "2026-01-31T00:00:00.123Z <text>" (UTC). Never throws, never blocks on the output.
void 쓰기(const QString& 내용);

// Whether a line of this kind about this peer ("host:port") is written: the first few of each
// kind per peer address in every 10 s are; the rest are counted, and when the 10 s are over
// one line per peer and kind says how many were left out. 종류 names the kind in that line.
bool 쓸까(const QString& 접속주소, const char* 종류);

// Writes everything still queued, with the counts of lines left out. For the end of a process
// (and tests); the log goes on working afterwards.
void 비우기();

// Test seam: the writer's next 횟수 rounds fail as if memory ran out while they joined their
// lines. Their lines are still written, one by one, followed by a line saying so.
void 실패주입(int 횟수);

// Text that came from a peer, made safe for one quoted field of a log line: control and
// format characters, the double quote and the backslash become \xNN (below 0x100) or \uNNNN
// escapes, and it is cut at 64 characters, so no peer can forge fields or lines or flood them.
QString 안전하게(const QString& 텍스트);

} // namespace 서버로그
