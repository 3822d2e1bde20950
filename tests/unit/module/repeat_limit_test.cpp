// Messages written at most once a period, whatever the number of threads.
#include "repeat_limit.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RepeatLimit, OnceAPeriod)
{
    std::atomic<std::int64_t> last{0};
    // (now, written): the first time, the same minute, a minute on, a clock set back.
    const std::vector<std::pair<std::int64_t, bool>> times = {
        {1000, true},  {1000, false}, {1059, false}, {1060, true},
        {1119, false}, {900, true},   {959, false},  {2000, true},
    };
    for (const auto &[now, written] : times) {
        EXPECT_EQ(movari::due_again(last, now, 60), written) << now;
    }
}

TEST(RepeatLimit, OneThreadOfManyWrites)
{
    std::atomic<std::int64_t> last{5000};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 1000; ++k) {
                written += movari::due_again(last, 5060, 60) ? 1 : 0;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(written.load(), 1);
}

}  // namespace
