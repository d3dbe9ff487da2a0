// Server tests on PostgreSQL: one private server for the whole run, a fresh database per test.
// Registered as one CTest test so the server is started once; it must really run here, so a
// missing PostgreSQL fails the run instead of skipping it.

#include "fresh_store.h"
#include "platform/error.h"
#include "support/postgres.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::unique_ptr<PostgresInstance> gPostgres;
}

QString freshStore() {
    return gPostgres->newDatabase();
}

PostgresInstance& testPostgres() {
    return *gPostgres;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    try {
        gPostgres = std::make_unique<PostgresInstance>();
    } catch (const DorvanError& e) {
        std::fprintf(stderr, "cannot start the test PostgreSQL: %s\n", e.what());
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    gPostgres.reset();
    return rc;
}
