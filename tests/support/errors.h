#pragma once
// What a call that should fail said.

#include "platform/error.h"

#include <QString>

// The text of the DorvanError that f throws, or "<no error>".
template <typename F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const DorvanError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
