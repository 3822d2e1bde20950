// The computer's domain and the domain controllers, each asked of the platform once and
// kept for the process; after a failure the platform is asked again, but not at once. The module-wide lock guards the caches and is held only while one
// is read or replaced, never across a platform call; callers always get copies, so no one
// holds a pointer into a cache that another thread may release.
#include "nt_domain.h"

#include <atomic>
#include <chrono>
#include <cstddef>

#include "domain_lookups.h"
#include "module_lock.h"
#include "platform.h"
#include "wide_text.h"

namespace {

// The domain a domain controller is cached for: at most this many characters. Domain
// names are no longer (the DNS limit); a longer one is answered but not cached, since a
// cut copy could match a different, shorter domain.
constexpr std::size_t cached_domain_units = 255;

// A failed lookup (a resolver that did not answer, say) is asked again on a later call,
// but not before this long: a platform that does not answer costs one wait per interval,
// not one per logon.
constexpr std::chrono::seconds retry_interval{5};

std::atomic<nt_detail::clock_reading (*)()> clock_in_use{nullptr};

nt_detail::clock_reading now()
{
    nt_detail::clock_reading (*clock)() = clock_in_use.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

// A cache that keeps the first answer for the process, and when the last lookup failed.
struct once_cache {
    void *block = nullptr;
    bool failed = false;
    nt_detail::clock_reading failed_at{};
};

// Guarded by the module-wide lock.
once_cache workstation;  // an nt_wksta_info_100
once_cache any_dc;       // a name
char16_t *dc_name = nullptr;
char16_t dc_domain[cached_domain_units + 1];

nt_status ask_workstation(void **block)
{
    return nt_detail::platform().NetWkstaGetInfo(nullptr, 100, block);
}

nt_status ask_any_dc(void **block)
{
    char16_t *name = nullptr;
    const nt_status status = nt_detail::platform().NetGetAnyDCName(nullptr, nullptr, &name);
    *block = name;
    return status;
}

// An empty langroup is no domain (the Linux operations answer a host without one so).
const char16_t *langroup_of(const void *block)
{
    const char16_t *langroup = static_cast<const nt_wksta_info_100 *>(block)->wki100_langroup;
    return langroup != nullptr && langroup[0] != 0 ? langroup : nullptr;
}

const char16_t *computer_name_of(const void *block)
{
    return static_cast<const nt_wksta_info_100 *>(block)->wki100_computername;
}

const char16_t *name_of(const void *block)
{
    return static_cast<const char16_t *>(block);
}

// A cache filled by the first successful lookup and kept for the process; a failed one is
// not asked again within the retry interval. Two threads may ask the platform at once; the
// first answer stored stays, the other is released.
char16_t *answer_once(once_cache &cache, nt_status (*ask)(void **),
                      const char16_t *(*answer_of)(const void *))
{
    const nt_detail::clock_reading asked_at = now();
    {
        module_lock_scope hold;
        if (cache.block != nullptr) {
            return nt_detail::wide_copy(answer_of(cache.block));
        }
        if (cache.failed && asked_at - cache.failed_at < retry_interval) {
            return nullptr;
        }
    }
    void *block = nullptr;
    if (ask(&block) != NT_STATUS_SUCCESS || block == nullptr) {
        nt_detail::release(block);
        const nt_detail::clock_reading failed_at = now();
        module_lock_scope hold;
        cache.failed = true;
        cache.failed_at = failed_at;
        return nullptr;
    }
    void *unused = nullptr;
    char16_t *copy;
    {
        module_lock_scope hold;
        if (cache.block == nullptr) {
            cache.block = block;
            cache.failed = false;
        } else {
            unused = block;
        }
        copy = nt_detail::wide_copy(answer_of(cache.block));
    }
    nt_detail::release(unused);
    return copy;
}

}  // namespace

extern "C" char16_t *nt_workstation_domain(void) noexcept
{
    return answer_once(workstation, ask_workstation, langroup_of);
}

extern "C" char16_t *nt_any_dc_name(void) noexcept
{
    return answer_once(any_dc, ask_any_dc, name_of);
}

extern "C" char16_t *nt_dc_name(const char16_t *domain) noexcept
{
    if (domain == nullptr) {
        return nullptr;
    }
    {
        module_lock_scope hold;
        if (dc_name != nullptr) {
            if (nt_detail::wide_equal(dc_domain, domain)) {
                return nt_detail::wide_copy(dc_name);
            }
            // Emptied before the new lookup, so that a failed one leaves nothing behind.
            nt_detail::release(dc_name);
            dc_name = nullptr;
        }
    }
    char16_t *name = nullptr;
    if (nt_detail::platform().NetGetDCName(nullptr, domain, &name) != NT_STATUS_SUCCESS) {
        nt_detail::release(name);
        return nullptr;
    }
    if (nt_detail::wide_length(domain) > cached_domain_units) {
        char16_t *copy = nt_detail::wide_copy(name);
        nt_detail::release(name);
        return copy;
    }
    char16_t *replaced;
    char16_t *copy;
    {
        module_lock_scope hold;
        replaced = dc_name;  // another thread's pair, stored meanwhile
        dc_name = name;
        nt_detail::wide_copy_cut(dc_domain, domain, cached_domain_units);
        copy = nt_detail::wide_copy(dc_name);
    }
    nt_detail::release(replaced);
    return copy;
}

namespace nt_detail {

void forget_domain_caches() noexcept
{
    module_lock_scope hold;
    release(workstation.block);
    release(any_dc.block);
    release(dc_name);
    workstation = once_cache{};
    any_dc = once_cache{};
    dc_name = nullptr;
    dc_domain[0] = 0;
}

char16_t *computer_name() noexcept
{
    return answer_once(workstation, ask_workstation, computer_name_of);
}

void use_clock(clock_reading (*clock)()) noexcept
{
    clock_in_use.store(clock, std::memory_order_release);
}

}  // namespace nt_detail
