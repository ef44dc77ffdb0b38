/*
 * Runs the GoogleTest suite while a Qt application object exists, a QApplication if
 * TV_TEST_WIDGETS is defined.
 */
#include "test_env.h"

#ifdef TV_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "Asia/Jerusalem");
    ::testing::InitGoogleTest(&argc, argv);
    std::string root = tv::testing::isolateTestEnvironment();
    TestApplication app(argc, argv);
    // On Unix the application's constructor adopts the user's locale, so this must follow it; a
    // decimal comma would make strtod() read "1.5" as 1.
    std::setlocale(LC_NUMERIC, "C");
    int code = RUN_ALL_TESTS();
    tv::testing::removeTree(root);
    return code;
}
