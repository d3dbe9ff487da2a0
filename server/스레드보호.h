#pragma once
// The last guard of a server thread's body.

#include "platform/error.h"
#include "server/서버로그.h"

#include <chrono>
#include <exception>
#include <thread>

// Whatever escapes 몸체 is logged and the body starts again, so no failure ends the server.
// The pause keeps a failure that repeats from spinning.
template <typename F> void 지켜서(const QString& 이름, F&& 몸체) {
    for (;;) {
        try {
            몸체();
            return;
        } catch (const std::exception& e) {
            서버로그::쓰기(QStringLiteral("%1 failed: %2; going on").arg(이름, errorText(e)));
        } catch (...) {
            서버로그::쓰기(QStringLiteral("%1 failed; going on").arg(이름));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
