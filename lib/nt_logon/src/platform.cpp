// The platform table in use and the library's allocator.
#include "platform.h"

#include <atomic>
#include <cstdlib>

#include "nt_logon.h"

namespace {
std::atomic<const nt_platform *> table_in_use{nullptr};
}

namespace nt_detail {

const nt_platform &platform() noexcept
{
    const nt_platform *table = table_in_use.load(std::memory_order_acquire);
    return table != nullptr ? *table : *nt_system_platform();
}

void release(void *block) noexcept
{
    if (block != nullptr) {
        platform().NetApiBufferFree(block);
    }
}

}  // namespace nt_detail

extern "C" const nt_platform *nt_use_platform(const nt_platform *table) noexcept
{
    const nt_platform *before = table_in_use.exchange(table, std::memory_order_acq_rel);
    return before != nullptr ? before : nt_system_platform();
}

// Everything the library hands out comes from malloc.
extern "C" void nt_free(void *block) noexcept
{
    std::free(block);
}
