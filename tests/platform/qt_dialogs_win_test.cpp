// The self-closing box on Windows is the system's own: found by its caption from a second
// thread while the call that shows it blocks, it must have no owner, stay above every window,
// carry the text as given and close itself after its time.
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace {

struct SeenBox {
    bool found = false;
    bool topmost = false;
    bool owned = true;
    QString text;
};

// Looks for the dialog-class window of that caption for up to two seconds.
SeenBox watchFor(const wchar_t* caption) {
    SeenBox seen;
    for (int i = 0; i < 100 && !seen.found; ++i) {
        if (const HWND box = ::FindWindowW(L"#32770", caption)) {
            seen.found = true;
            seen.topmost = (::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            seen.owned = ::GetWindow(box, GW_OWNER) != nullptr;
            wchar_t text[256] = {};
            // The text of a message box is its static control 0xFFFF.
            ::GetDlgItemTextW(box, 0xFFFF, text, 256);
            seen.text = QString::fromWCharArray(text);
        } else {
            ::Sleep(20);
        }
    }
    return seen;
}

TEST(WindowsDialogs, TheSelfClosingBoxIsTheSystemsOwnerlessTopmostBoxAndClosesItself) {
    QtDialogs d;
    SeenBox seen;
    std::thread watcher([&seen] { seen = watchFor(L"로그인"); });
    const auto start = std::chrono::steady_clock::now();
    d.selfClosingBox(QStringLiteral("차단된 아이디입니다."), QStringLiteral("로그인"), 800);
    const auto took = std::chrono::steady_clock::now() - start;
    watcher.join();
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.topmost);
    EXPECT_FALSE(seen.owned);
    EXPECT_EQ(seen.text, QStringLiteral("차단된 아이디입니다."));
    // Nobody pressed OK: its own time ended the call, not sooner and not much later.
    EXPECT_GE(took, std::chrono::milliseconds(700));
    EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
