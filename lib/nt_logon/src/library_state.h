// What the parts of the account library share inside it: the platform table in use and
// the ways to forget their process-wide state (for tests).
#pragma once

#include "nt_platform.h"

namespace nt_detail {

// The table in use: the system's, unless a test put another in.
const nt_platform &platform() noexcept;

// Releases a block or name through the platform; NULL is ignored.
void release(void *block) noexcept;

void forget_domain_caches() noexcept;
void forget_user_cache() noexcept;
void forget_logon_flag() noexcept;

}  // namespace nt_detail
