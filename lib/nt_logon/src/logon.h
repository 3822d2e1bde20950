// What logon.cpp offers the library beside nt_logon.h.
#pragma once

namespace nt_detail {

// Clears the no-domain-search flag (for nt_forget_state).
void forget_logon_flag() noexcept;

}  // namespace nt_detail
