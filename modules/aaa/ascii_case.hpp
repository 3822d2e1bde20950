// ASCII letter case only, whatever the locale: A-Z and a-z are equal, every other byte is
// itself. Scheme words and the user file's canonical-name lookup compare this way.
#pragma once

#include <cstddef>
#include <cstring>

namespace movari {

inline unsigned char ascii_fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool ascii_iequal_n(const char *a, const char *b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_fold(static_cast<unsigned char>(a[i])) !=
            ascii_fold(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

inline bool ascii_iequal(const char *a, const char *b)
{
    const std::size_t length = std::strlen(a);
    return length == std::strlen(b) && ascii_iequal_n(a, b, length);
}

}  // namespace movari
