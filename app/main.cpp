// The launcher's main block: the application, its look, the data module, the login window as
// the main window, the event loop; then everything is destroyed newest first.

#include "platform/exe_dir.h"
#include "platform/own_folder.h"
#include "platform/plugin_paths.h"
#include "platform/qt_dialogs.h"
#include "platform/shared_library.h"
#include "platform/startup_warmup.h"
#include "shell/로그인_데이타모듈.h"
#include "shell/설정파일.h"
#include "ui/Dorvan_로그인.h"
#include "ui/after_first_paint.h"
#include "ui/first_paint_report.h"
#include "ui/스킨.h"
#include "update/설치일지.h"
#include "update/업데이트작업.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <memory>

int main(int argc, char** argv) {
    // Libraries load from the executable's folder and the system's only, before anything loads.
    keepLibrariesToProgramAndSystemFolders();
    // Plugins come from Qt's own folder only, never from the launcher's (which updates write).
    keepQtPluginsToQtsOwnFolder();
    // Done while the application connects to the display; the look below asks for fonts.
    StartupWarmup 시작준비;
    QApplication 앱(argc, argv);
    시작준비.wait();
    // The main window owns the task-bar entry: on this platform that is what a top-level window
    // does by itself.
    스킨적용(앱);
    installQtKoreanTexts(앱);
    // The menu's icon, every size of it, once the first window (the login window, or a box
    // shown before it) is there to see.
    AfterFirstPaint::install([] {
        QIcon 아이콘;
        const QDir 아이콘들(QStringLiteral(":/icons"));
        for (const QString& 파일 : 아이콘들.entryList()) {
            아이콘.addFile(아이콘들.filePath(파일));
        }
        QApplication::setWindowIcon(아이콘);
    });
    // The name of the menu entry that a task bar matches the windows with.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.dorvan.Dorvan"));

    // Nothing in the folder is read or run before it is known to be the user's alone.
    const QString 폴더 = executableDirectory();
    if (!keepOwnFolder(폴더, {설정파일이름})) {
        return 1;
    }
    // An install that a stopped launcher left half done is finished or rolled back before the
    // data module reads `Ver`, so the version it reads is the viewer that is there.
    설치복구(폴더, {QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
             [&폴더](const QString& 버젼) { 로컬버젼쓰기(폴더, 버젼); });
    받던것만료(폴더, std::nullopt);

    auto LDM객체 = std::make_unique<TLDM>();
    auto 로그인창 = std::make_unique<TForm5>();
    Form5 = 로그인창.get();
    FirstPaintReport::installOn(로그인창.get());
    로그인창->show();

    앱.exec();

    로그인창.reset();
    LDM객체.reset();
    return 0;
}
