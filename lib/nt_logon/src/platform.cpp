// The platform table in use, the library's allocator, and the reset for tests.
#include <atomic>
#include <cstdlib>

#include "library_state.h"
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

extern "C" void nt_forget_state(void) noexcept
{
    nt_detail::forget_domain_caches();
    nt_detail::forget_user_cache();
    nt_detail::forget_logon_flag();
}

// Everything the library hands out comes from malloc.
extern "C" void nt_free(void *block) noexcept
{
    std::free(block);
}
