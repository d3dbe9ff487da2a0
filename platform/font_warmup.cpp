#include "platform/font_warmup.h"

#include <fontconfig/fontconfig.h>

FontConfigWarmup::FontConfigWarmup() {
    try {
        // FcInit makes the process-wide configuration that Qt's font database asks for later;
        // once it exists, Qt's own FcInit returns at once.
        thread_ = std::thread([] { FcInit(); });
    } catch (...) {
        // No thread to spare: Qt reads the configuration on its first paint instead.
    }
}

FontConfigWarmup::~FontConfigWarmup() {
    wait();
}

void FontConfigWarmup::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
