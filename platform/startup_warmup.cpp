#include "platform/startup_warmup.h"

#include "platform/codepage.h"

#include <fontconfig/fontconfig.h>

StartupWarmup::StartupWarmup() {
    try {
        thread_ = std::thread([] {
            // FcInit makes the process-wide configuration that Qt's font database asks for
            // later; once it exists, Qt's own FcInit returns at once.
            FcInit();
            try {
                codepage::load();
            } catch (...) {
                // The first conversion loads it instead.
            }
        });
    } catch (...) {
        // No thread to spare: each is done where it is first needed.
    }
}

StartupWarmup::~StartupWarmup() {
    wait();
}

void StartupWarmup::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
