// Server tests on SQLite stores: every test gets a fresh file.

#include "fresh_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g폴더;
}

QString freshStore() {
    static std::atomic<int> next{0};
    return g폴더->filePath(QStringLiteral("members-%1.sqlite").arg(++next));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    g폴더 = std::make_unique<QTemporaryDir>();
    const int rc = RUN_ALL_TESTS();
    g폴더.reset();
    return rc;
}
