#pragma once
// The one way tests wait for something that another thread or process brings about.

#include <chrono>
#include <functional>

// Polls `condition` until it holds or `limit` passes; true when it held. The first polls come
// 1 ms apart, so a quick condition costs no time; the pause then grows to 10 ms, so a slow one
// (a child process, a file another program writes) does not keep a core busy. The limit only
// keeps a broken test from hanging: it is never a measure of speed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
