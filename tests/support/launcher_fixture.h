#pragma once
// A launcher in a fresh temporary executable directory (its own settings file and log), its
// dialogs recorded and answered, talking to the real dorvan-memberd on loopback or, where a
// test must hold a reply back, to a scripted peer.

#include "platform/profile_file.h"
#include "shell/로그인_데이타모듈.h"
#include "tests/support/fake_peer.h"
#include "tests/support/memberd.h"
#include "tests/support/seams.h"
#include "tests/support/stub_viewer.h"
#include "tests/support/wait.h"
#include "ui/Dorvan_로그인.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (QString* v : {&현재아이디, &현재암호, &로컬버젼, &서버버젼, &서버파일명}) {
            v->clear();
        }
        ProfileFile(settingsPath())
            .writeString(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                         QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        form.reset();
        ldm.reset();
        if (memberd) {
            EXPECT_EQ(memberd->stop(), 0);
        }
    }

    // The real server with accounts kim / secret-kim and the blocked park / secret-park.
    void startMemberd() {
        store.addKimAndBlockedPark();
        memberd =
            std::make_unique<MemberdProcess>(QStringList{QStringLiteral("--db"), store.path()});
    }
    // How many requests of this kind the server logged ("login", "sign-up").
    int serverLogged(const QString& what) const { return memberd->logText().count(what); }

    // Data module and login window, as the main block makes them.
    void open(quint16 port) {
        ldm = std::make_unique<TLDM>(port);
        form = std::make_unique<TForm5>();
        Form5 = form.get();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // A stand-in viewer that records its working directory and arguments, one per line.
    void installStubViewer() {
        const QString path = QDir(exeDir.path()).filePath(QStringLiteral("Merovan.EXE"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStubViewerScript);
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    // The viewer's recorded lines once it has run (working directory first), or nothing.
    QStringList viewerRun(int timeoutMs = 10'000) const {
        QFile f(QDir(exeDir.path()).filePath(QStringLiteral("viewer-args.txt")));
        waitUntil([&] { return f.exists(); }, std::chrono::milliseconds(timeoutMs));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString settingsPath() const {
        return QDir(exeDir.path()).filePath(QStringLiteral("ZUL_Dorvan.ini"));
    }
    QString setting(const QString& section, const QString& key) const {
        return ProfileFile(settingsPath()).readString(section, key, QStringLiteral("<none>"));
    }

    template <class W> W* find(QWidget* in, const char* name) const {
        W* w = in->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Runs `action` as soon as a modal window of type W is up (the call that opens it blocks).
    template <class W> void whenModal(std::function<void(W*)> action) {
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
            if (auto* w = dynamic_cast<W*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                action(w);
            }
        });
        timer->start();
    }

    QTemporaryDir exeDir;
    ScopedExecutableDirectory inExeDir{exeDir.path()};
    ScopedRecordingDialogs shown;
    MemberStore store;
    std::unique_ptr<MemberdProcess> memberd;
    std::unique_ptr<TLDM> ldm;
    std::unique_ptr<TForm5> form;
};

// Failures print texts as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
