#pragma once
// Work every start of the launcher pays once per process, done on a thread of its own while the
// application connects to the display: the system's font configuration (fontconfig parses its
// configuration files, the largest part of a first paint with text) and the code page's
// converter (glibc loads it as a module on first use). wait() before the first font is asked
// for. When any of it fails nothing is lost: it is done again where it is first needed, as it
// would have been.

#include <thread>

class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;

    // Returns once the work is done (at once after the first call).
    void wait();

private:
    std::thread thread_;
};
