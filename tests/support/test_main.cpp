/*
 * Runs the GoogleTest suite in an isolated environment, removes its folder and returns the result.
 */
#include "test_env.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string root = tv::testing::isolateTestEnvironment();
    int code = RUN_ALL_TESTS();
    tv::testing::removeTree(root);
    return code;
}
