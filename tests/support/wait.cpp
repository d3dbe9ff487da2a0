/*
 * Polls a condition until it holds or a steady-clock deadline passes, sleeping 1, 2, 4, 8 and then
 * 10 ms between tries.
 */
#include "tests/support/wait.h"

#include <algorithm>
#include <thread>

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = 1ms;
    // The condition is tried before the deadline check, so even a zero limit gets one try.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}
