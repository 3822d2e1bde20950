// The POSIX form of a converted path.
#include "posix_path.h"

#include <cstdint>

namespace utf8_paths_detail {

namespace {

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char continuation(std::uint32_t value, unsigned shift) {
    return static_cast<char>(0x80 | ((value >> shift) & 0x3F));
}

}  // namespace

void posix_path_from_units(const char16_t *begin, const char16_t *end, char *out) {
    for (const char16_t *p = begin; p != end; ++p) {
        std::uint32_t value = *p;
        if (value == u'\\') {
            value = '/';
        }
        if (is_high_surrogate(*p) && p + 1 != end && is_low_surrogate(p[1])) {
            value = 0x10000 + ((value - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        }
        if (value < 0x80) {
            *out++ = static_cast<char>(value);
        } else if (value < 0x800) {
            *out++ = static_cast<char>(0xC0 | (value >> 6));
            *out++ = continuation(value, 0);
        } else if (value < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (value >> 12));
            *out++ = continuation(value, 6);
            *out++ = continuation(value, 0);
        } else {
            *out++ = static_cast<char>(0xF0 | (value >> 18));
            *out++ = continuation(value, 12);
            *out++ = continuation(value, 6);
            *out++ = continuation(value, 0);
        }
    }
    *out = 0;
}

}  // namespace utf8_paths_detail
