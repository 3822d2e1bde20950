// The module-wide lock: mutual exclusion between threads, and a clear stop on misuse.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "module_lock.h"

extern "C" int c_api_event_log_links(void);

namespace {

TEST(ModuleLock, ExcludesOtherThreads)
{
    long counter = 0;  // guarded by the module-wide lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 5000; ++i) {
                module_lock_scope hold;
                counter = counter + 1;
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8 * 5000);
}

#ifndef _WIN32
// A call made under the lock that takes it again would hang its thread for good.
TEST(ModuleLockDeathTest, TakingItTwiceInOneThreadStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            module_lock_acquire();
            module_lock_acquire();
        },
        "");
}
#endif

TEST(ModuleLock, HeadersCompileAsC)
{
    EXPECT_EQ(c_api_event_log_links(), 1);
}

}  // namespace
