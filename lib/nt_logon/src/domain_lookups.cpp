// The computer's domain and the domain controllers, each asked of the platform once and
// kept for the process. The module-wide lock guards the caches and is held only while one
// is read or replaced, never across a platform call; callers always get copies, so no one
// holds a pointer into a cache that another thread may release.
#include "nt_domain.h"

#include <cstddef>

#include "library_state.h"
#include "module_lock.h"
#include "wide_text.h"

namespace {

// The domain a domain controller is cached for: at most this many characters. Domain
// names are no longer (the DNS limit); a longer one is answered but not cached, since a
// cut copy could match a different, shorter domain.
constexpr std::size_t cached_domain_units = 255;

// Guarded by the module-wide lock.
void *workstation_block = nullptr;  // an nt_wksta_info_100
void *any_dc_name = nullptr;        // a name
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

const char16_t *langroup_of(const void *block)
{
    return static_cast<const nt_wksta_info_100 *>(block)->wki100_langroup;
}

const char16_t *name_of(const void *block)
{
    return static_cast<const char16_t *>(block);
}

// A cache filled by the first successful lookup and kept for the process. Two threads may
// ask the platform at once; the first answer stored stays, the other is released.
char16_t *answer_once(void *&cache, nt_status (*ask)(void **),
                      const char16_t *(*answer_of)(const void *))
{
    {
        module_lock_scope hold;
        if (cache != nullptr) {
            return nt_detail::wide_copy(answer_of(cache));
        }
    }
    void *block = nullptr;
    if (ask(&block) != NT_STATUS_SUCCESS) {
        nt_detail::release(block);
        return nullptr;
    }
    void *unused = nullptr;
    char16_t *copy;
    {
        module_lock_scope hold;
        if (cache == nullptr) {
            cache = block;
        } else {
            unused = block;
        }
        copy = nt_detail::wide_copy(answer_of(cache));
    }
    nt_detail::release(unused);
    return copy;
}

}  // namespace

extern "C" char16_t *nt_workstation_domain(void) noexcept
{
    return answer_once(workstation_block, ask_workstation, langroup_of);
}

extern "C" char16_t *nt_any_dc_name(void) noexcept
{
    return answer_once(any_dc_name, ask_any_dc, name_of);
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
    release(workstation_block);
    release(any_dc_name);
    release(dc_name);
    workstation_block = nullptr;
    any_dc_name = nullptr;
    dc_name = nullptr;
    dc_domain[0] = 0;
}

}  // namespace nt_detail
