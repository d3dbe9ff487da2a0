#pragma once
// Every entry point from the event loop (button, key, close, timer) runs its handler through
// here: an error that the handler does not catch is shown in the application's standard error
// report, and the program runs on. No exception crosses the event loop.

#include "platform/dialogs.h"
#include "platform/error.h"

#include <utility>

template <class 처리기> void 보호실행(처리기&& 할일) noexcept {
    try {
        try {
            std::forward<처리기>(할일)();
        } catch (const std::exception& e) {
            dialogs().applicationError(errorText(e));
        } catch (...) {
            dialogs().applicationError(QStringLiteral("알 수 없는 오류가 발생했습니다."));
        }
    } catch (...) {
        // The report itself failed (out of memory); there is nothing left to show it with.
    }
}
