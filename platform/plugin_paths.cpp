#include "platform/plugin_paths.h"

#include "platform/exe_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

void keepQtPluginsToQtsOwnFolder() {
    // A list set before the application exists is not kept as it is: making the application
    // adds the executable's folder, and then applies what was removed from the list Qt had
    // worked out beforehand. So Qt first works the list out with the executable's folder in it
    // (named through QT_PLUGIN_PATH for that moment), and that folder is then removed, which
    // the application keeps removed.
    const QString own = QFileInfo(runningExecutablePath()).canonicalPath();
    const bool hadPath = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    const QByteArray path = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(own));
    QCoreApplication::libraryPaths();
    if (hadPath) {
        qputenv("QT_PLUGIN_PATH", path);
    } else {
        qunsetenv("QT_PLUGIN_PATH");
    }
    QCoreApplication::setLibraryPaths(
        {QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath()});
}
