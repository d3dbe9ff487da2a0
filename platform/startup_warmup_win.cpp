#include "platform/startup_warmup.h"

// Windows keeps its font list in the system, and its code page converters are the system's own:
// nothing is worth a thread of its own at start, so there is nothing to wait for.

StartupWarmup::StartupWarmup() = default;

StartupWarmup::~StartupWarmup() {
    wait();
}

void StartupWarmup::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
