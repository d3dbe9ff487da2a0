#pragma once
// The millisecond tick counter: a steady clock in ms, wrapping at 2^32. Elapsed time is
// quint32(now - start), which stays right across a wrap.

#include <QtGlobal>
#include <chrono>

inline quint32 tickCount() {
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
