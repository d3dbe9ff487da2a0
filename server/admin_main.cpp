// dorvan-admin: accounts, recommenders, releases and signing keys; see 관리명령.h.

#include "server/관리명령.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Qt SQL finds its drivers through the application object.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args == QStringList{QStringLiteral("--version")}) {
        std::printf("dorvan-admin %s\n", DORVAN_VERSION);
        return 0;
    }
    return 관리명령실행(args);
}
