/*
 * Runs the GoogleTest suite under a QGuiApplication, preparing the process before that object
 * exists.
 */
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    DossioTest::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    DossioTest::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
