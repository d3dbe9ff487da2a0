// Main of the tests whose code waits on the main thread: the exchange processes the thread's
// events while it waits, so these tests run with an application object, as the launcher does.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
