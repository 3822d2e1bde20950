// A message that every request would repeat, written at most once a period per process:
// the time it was last written is one atomic value, and of the threads that find it due
// again one wins its exchange and writes. Nothing is locked.
#pragma once

#include <atomic>
#include <cstdint>

namespace movari {

// Whether a message last written at last (seconds; 0: never) is to be written at now,
// period seconds or more later (or when the clock went back before it); if so, now is
// recorded as its time.
inline bool due_again(std::atomic<std::int64_t> &last, std::int64_t now, std::int64_t period)
{
    std::int64_t seen = last.load(std::memory_order_relaxed);
    while (seen == 0 || now - seen >= period || now < seen) {
        if (last.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace movari
