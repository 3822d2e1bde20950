// The reset for tests: above every layer of the library, it calls down into each.
#include "nt_platform.h"

#include "domain_lookups.h"
#include "logon.h"
#include "user_info.h"

extern "C" void nt_forget_state(void) noexcept
{
    nt_detail::forget_domain_caches();
    nt_detail::forget_user_cache();
    nt_detail::forget_logon_flag();
}
