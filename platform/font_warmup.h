#pragma once
// The largest part of a first paint with text is the system's font configuration being read
// (fontconfig parses its configuration files once per process). FontConfigWarmup reads it on a
// thread of its own from the moment it is made, so that it happens while the application is
// still connecting to the display; wait() before the first font is asked for. When the read
// fails nothing is lost: Qt reads the configuration itself, as it would have.

#include <thread>

class FontConfigWarmup {
public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

    // Returns once the configuration is read (at once after the first call).
    void wait();

private:
    std::thread thread_;
};
