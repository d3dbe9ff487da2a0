/*
 * Tests the process-wide dialogs() seam. A ScopedRecordingDialogs installs a recorder that keeps
 * every box shown and answers it. With nothing installed, the default answers as if the box were
 * closed without a button. setDialogs returns the object it replaces, so installing a recorder and
 * then passing nullptr restores the default.
 */
#include "platform/dialogs.h"
#include "tests/support/seams.h"

#include <gtest/gtest.h>

namespace {

TEST(Dialogs, TheRecorderKeepsWhatWasShownAndAnswersIt) {
    const ScopedRecordingDialogs rec;
    std::vector<RecordingDialogs::Kind> seenWhileOpen;
    // onShown runs while the box is still open, so the nested plainBox("inner") is recorded before
    // the outer call returns, which puts "inner" right after "outer".
    rec->onShown = [&](const RecordingDialogs::Shown& s) {
        seenWhileOpen.push_back(s.kind);
        if (s.kind == RecordingDialogs::Kind::Plain && s.text == QStringLiteral("outer")) {
            dialogs().plainBox(QStringLiteral("inner")); // a box opened from within a box
        }
    };
    // The queued Cancel is expected only from the OkCancel error box; the Ok-only box must still
    // answer Ok.
    rec->nextAnswer = Dialogs::Answer::Cancel;

    dialogs().plainBox(QStringLiteral("outer"));
    EXPECT_EQ(dialogs().errorDialog(QStringLiteral("아이디를 입력하세요"), Dialogs::Buttons::Ok),
              Dialogs::Answer::Ok);
    EXPECT_EQ(dialogs().errorDialog(QStringLiteral("계속?"), Dialogs::Buttons::OkCancel),
              Dialogs::Answer::Cancel);
    dialogs().selfClosingBox(QStringLiteral("차단된 계정"), QStringLiteral("로그인"), 5000);
    dialogs().applicationError(QStringLiteral("boom"));

    using K = RecordingDialogs::Kind;
    const auto& shown = rec->shown;
    // Six entries: outer, inner, the two error boxes, the self-closing box and the application
    // error.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].text, QStringLiteral("outer"));
    EXPECT_EQ(shown[1].text, QStringLiteral("inner"));
    EXPECT_EQ(shown[3].buttons, Dialogs::Buttons::OkCancel);
    EXPECT_EQ(shown[4].kind, K::SelfClosing);
    EXPECT_EQ(shown[4].caption, QStringLiteral("로그인"));
    EXPECT_EQ(shown[4].timeoutMs, 5000);
    EXPECT_EQ(shown[5].kind, K::ApplicationError);
    EXPECT_EQ(seenWhileOpen, (std::vector<K>{K::Plain, K::Plain, K::Error, K::Error, K::SelfClosing,
                                             K::ApplicationError}));
}

TEST(Dialogs, WithoutAScreenTheDefaultAnswersAsIfClosedWithoutAButton) {
    // No QApplication in this binary, and the Qt dialogs are not linked.
    Dialogs& d = dialogs();
    // A null cast shows that no recorder is still installed from another test, so this exercises
    // the real default.
    EXPECT_EQ(dynamic_cast<RecordingDialogs*>(&d), nullptr);
    EXPECT_EQ(d.errorDialog(QStringLiteral("x"), Dialogs::Buttons::OkCancel),
              Dialogs::Answer::Cancel);
    d.plainBox(QStringLiteral("shown in the log only"));

    auto recorder = std::make_unique<RecordingDialogs>();
    RecordingDialogs* raw = recorder.get();
    EXPECT_EQ(setDialogs(std::move(recorder)), nullptr);
    EXPECT_EQ(&dialogs(), raw);
    // The recorder comes back out as the returned unique_ptr, and dialogs() is again the same
    // default object as before.
    const std::unique_ptr<Dialogs> back = setDialogs(nullptr); // back to the default
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(&dialogs(), &d);
}

} // namespace
