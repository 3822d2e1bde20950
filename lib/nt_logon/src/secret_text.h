// Copies of a password are overwritten before their memory is released or reused; the
// stores go through a volatile pointer, so that they are not dropped as dead.
#pragma once

#include <cstddef>

namespace nt_detail {

template <typename Unit>
void clear_secret(Unit *text, std::size_t units) noexcept
{
    volatile Unit *p = text;
    for (std::size_t i = 0; i < units; ++i) {
        p[i] = 0;
    }
}

// A string's own characters (not its terminator).
template <typename Text>
void clear_secret(Text &text) noexcept
{
    if (!text.empty()) {
        clear_secret(&text[0], text.size());
    }
}

}  // namespace nt_detail
