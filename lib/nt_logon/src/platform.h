// The platform table the account library's logic calls (platform.cpp), the bottom of its
// layers: logon -> user_search -> user_info -> domain_lookups -> platform.
#pragma once

#include "nt_platform.h"

namespace nt_detail {

// The table in use: the system's, unless a test put another in.
const nt_platform &platform() noexcept;

// Releases a block or name through the platform; NULL is ignored.
void release(void *block) noexcept;

}  // namespace nt_detail
