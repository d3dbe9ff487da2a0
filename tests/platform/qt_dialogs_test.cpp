// The Qt dialogs on an offscreen QApplication: each test looks at the box from a timer that
// runs inside the box's own event loop, then closes it (or lets it close itself).
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `inspect` on the modal box once the call that shows it has opened it.
void whenBoxOpens(std::function<void(QMessageBox*)> inspect) {
    QTimer::singleShot(0, [inspect = std::move(inspect)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        inspect(box);
    });
}

TEST(QtDialogs, AreTheDefaultWhenAnApplicationExists) {
    EXPECT_NE(dynamic_cast<QtDialogs*>(&dialogs()), nullptr);
}

TEST(QtDialogs, TheSelfClosingBoxHasNoOwnerStaysOnTopAndClosesItself) {
    QtDialogs d;
    bool inspected = false;
    whenBoxOpens([&](QMessageBox* box) {
        inspected = true;
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("로그인"));
        EXPECT_EQ(box->text(), QStringLiteral("차단된 아이디입니다."));
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        // Nobody presses a button: the box's own timer ends the call.
    });
    d.selfClosingBox(QStringLiteral("차단된 아이디입니다."), QStringLiteral("로그인"), 200);
    EXPECT_TRUE(inspected);
}

TEST(QtDialogs, TheErrorDialogAnswersWithTheButtonPressed) {
    struct Case {
        Dialogs::Buttons buttons;
        QMessageBox::StandardButton press;
        Dialogs::Answer expected;
    };
    const Case cases[] = {
        {Dialogs::Buttons::Ok, QMessageBox::Ok, Dialogs::Answer::Ok},
        {Dialogs::Buttons::OkCancel, QMessageBox::Ok, Dialogs::Answer::Ok},
        {Dialogs::Buttons::OkCancel, QMessageBox::Cancel, Dialogs::Answer::Cancel},
    };
    QtDialogs d;
    for (const Case& c : cases) {
        whenBoxOpens([&](QMessageBox* box) {
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("오류"));
            EXPECT_EQ(box->buttons().size(), c.buttons == Dialogs::Buttons::Ok ? 1 : 2);
            box->button(c.press)->click();
        });
        EXPECT_EQ(d.errorDialog(QStringLiteral("암호를 입력하세요"), c.buttons), c.expected);
    }
}

TEST(QtDialogs, ThePlainBoxAndTheErrorReportShowTheTextWithOk) {
    QtDialogs d;
    QStringList seen;
    auto record = [&](QMessageBox* box) {
        seen << box->text() + QStringLiteral("|") + box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    };
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    whenBoxOpens(record);
    d.plainBox(QStringLiteral("if 찾았다 then - 1 - 1"));
    whenBoxOpens(record);
    d.applicationError(QStringLiteral("boom"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("if 찾았다 then - 1 - 1|") + title,
                                 QStringLiteral("boom|") + title}));
}

// The texts break lines with a lone carriage return; on screen each one is a line of its own.
TEST(QtDialogs, ALoneCarriageReturnBreaksTheLine) {
    QtDialogs d;
    QString seen;
    whenBoxOpens([&](QMessageBox* box) {
        seen = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    d.plainBox(QStringLiteral("첫째 줄\r둘째 줄\r\n셋째 줄"));
    EXPECT_EQ(seen, QStringLiteral("첫째 줄\n둘째 줄\n셋째 줄"));
}

// This process's resident memory in KiB.
qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// A refusal text is the server's, an error text may carry a peer's reply or a file name: each
// box shows it as it is. Read as markup, the first would be a link to click and the second an
// image read from the path it names, /dev/zero without end.
TEST(QtDialogs, EveryBoxShowsMarkupAsTheTextItIs) {
    const QString hostile[] = {
        QStringLiteral("<a href='https://phish.example/login'>다시 로그인</a>하세요"),
        QStringLiteral("<img src='/dev/zero'>"),
    };
    QtDialogs d;
    const std::function<void(const QString&)> shows[] = {
        [&](const QString& t) { d.plainBox(t); },
        [&](const QString& t) { d.errorDialog(t, Dialogs::Buttons::OkCancel); },
        [&](const QString& t) { d.selfClosingBox(t, QStringLiteral("로그인"), 5000); },
        [&](const QString& t) { d.applicationError(t); },
    };
    const qint64 before = residentKib();
    for (const QString& text : hostile) {
        for (const auto& show : shows) {
            QString shown;
            Qt::TextFormat format = Qt::AutoText;
            whenBoxOpens([&](QMessageBox* box) {
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                ASSERT_NE(label, nullptr);
                format = label->textFormat();
                shown = label->text();
                // Drawn as the user would see it: markup read as such would be laid out here.
                box->grab();
                box->done(QMessageBox::Ok);
            });
            show(text);
            EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
            EXPECT_EQ(shown, text);
        }
    }
    // Nothing was loaded: a few megabytes at most, against gigabytes for an image read from
    // /dev/zero.
    EXPECT_LT(residentKib() - before, 64 * 1024);
}

// Qt's Korean translation is installed with the program (qt6-translations-l10n): without it the
// standard buttons read "OK" and "Cancel" in a window that is Korean everywhere else.
TEST(QtDialogs, StandardButtonsReadKoreanOnceQtsKoreanTextsAreInstalled) {
    ASSERT_TRUE(installQtKoreanTexts(*QCoreApplication::instance()));
    QtDialogs d;
    QStringList seen;
    whenBoxOpens([&](QMessageBox* box) {
        seen << box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&'))
             << box->button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(d.errorDialog(QStringLiteral("암호를 입력하세요"), Dialogs::Buttons::OkCancel),
              Dialogs::Answer::Cancel);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("확인"), QStringLiteral("취소")}));
}

} // namespace

int main(int argc, char** argv) {
    // Test discovery runs the binary straight after the build, outside the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
