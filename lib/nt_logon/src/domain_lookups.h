// What domain_lookups.cpp offers the library beside nt_domain.h.
#pragma once

#include <chrono>

namespace nt_detail {

// This computer's name (NetWkstaGetInfo's computer name, from the computer's-domain
// cache), a copy for nt_free; none when the platform does not answer it.
char16_t *computer_name() noexcept;

// The clock the retry interval of the domain lookups is read from: the steady clock,
// unless a test put its own in (NULL: the steady clock again).
using clock_reading = std::chrono::steady_clock::time_point;
void use_clock(clock_reading (*clock)()) noexcept;

// Empties the domain caches (for nt_forget_state).
void forget_domain_caches() noexcept;

}  // namespace nt_detail
