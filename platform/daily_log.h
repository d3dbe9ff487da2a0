#pragma once
// The launcher's logs: one file a day in "Log/" beside the executable, named
// "<yyyy-MM-dd>_<suffix>.log", a line per event in code page 949, each stamped with the local
// time to the millisecond and ended with CR LF.

#include <QString>

// Appends one line, making the folder when needed. An existing log is only ever appended to.
// Never throws: a log is a diagnostic aid, and losing a line must not disturb what is logged.
// The line is written as it is: a caller logging text from outside makes it safe first.
void appendDailyLog(const QString& exeDir, const QString& suffix, const QString& line) noexcept;
