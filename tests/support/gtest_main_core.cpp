#include <QCoreApplication>

#include <gtest/gtest.h>

// Engine and store tests need a QCoreApplication for event loops and queued calls.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
