#pragma once
// Names the calling thread, so that it shows by name in a debugger and in `top -H`.

// The system keeps at most 15 bytes of the name; a longer one, or any failure, leaves the
// thread unnamed, which costs nothing but the label.
void setCurrentThreadName(const char* name);
