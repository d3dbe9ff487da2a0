// Linked into every test binary (tests/CMakeLists.txt), so that a test that runs dorvan-memberd
// and fails shows what the server said: a sanitizer's report or the reason it stopped would
// otherwise go with the server's temporary folder. A sanitizer report fails the test even when
// it never looks at the exit code (a race report ends the server with 66).

#include "tests/support/memberd.h"

#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

void reportOutput(const MemberdProcess& server, const QString& output) {
    static const QRegularExpression sanitizer(
        QStringLiteral("WARNING: ThreadSanitizer|ERROR: (Address|Leak)Sanitizer|runtime error:"));
    if (sanitizer.match(output).hasMatch()) {
        ADD_FAILURE() << "dorvan-memberd reported a sanitizer finding";
    }
    if (!::testing::Test::HasFailure()) {
        return;
    }
    // A flood test's log can run to megabytes: its start and its end say what matters.
    constexpr qsizetype kHead = 20'000, kTail = 100'000;
    const QString shown =
        output.size() <= kHead + kTail
            ? output
            : output.left(kHead) +
                  QStringLiteral("\n[... %1 characters ...]\n").arg(output.size() - kHead - kTail) +
                  output.right(kTail);
    std::fprintf(stderr, "---- dorvan-memberd (pid %lld) said ----\n%s\n---- end ----\n",
                 qlonglong(server.pid()), shown.toLocal8Bit().constData());
}

const bool installed = [] {
    MemberdProcess::setOutputCheck(&reportOutput);
    return true;
}();

} // namespace
