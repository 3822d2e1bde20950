// What the parts of the account library share inside it: the platform table in use and
// the ways to forget their process-wide state (for tests).
#pragma once

#include <chrono>

#include "nt_platform.h"

namespace nt_detail {

// The table in use: the system's, unless a test put another in.
const nt_platform &platform() noexcept;

// Releases a block or name through the platform; NULL is ignored.
void release(void *block) noexcept;

void forget_domain_caches() noexcept;

// This computer's name (NetWkstaGetInfo's computer name, from the computer's-domain
// cache), a copy for nt_free; none when the platform does not answer it.
char16_t *computer_name() noexcept;

// The clock the retry interval of the domain lookups is read from: the steady clock,
// unless a test put its own in (NULL: the steady clock again).
using clock_reading = std::chrono::steady_clock::time_point;
void use_clock(clock_reading (*clock)()) noexcept;
void forget_user_cache() noexcept;

void forget_logon_flag() noexcept;

}  // namespace nt_detail
