// What user_info.cpp offers the library beside nt_user_info.h.
#pragma once

namespace nt_detail {

// Empties the one-user cache and clears the security-message counter (for
// nt_forget_state).
void forget_user_cache() noexcept;

}  // namespace nt_detail
