/*
 * Runs the check compiled as C, through C linkage.
 */
#include <gtest/gtest.h>

extern "C" int c_api_composes(void);

TEST(CApi, CallableFromC)
{
    EXPECT_TRUE(c_api_composes());
}
