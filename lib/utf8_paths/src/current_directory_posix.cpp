// The current directory on POSIX systems, in the form the path conversion expects: UTF-16
// with "\" between segments, so that ".." and the joining separator work as on Windows.
#include "utf8_paths.h"

#include <cstdint>

#include <limits.h>
#include <unistd.h>

#include "utf8_decode.h"

namespace {

// Whether the character reads back as the same bytes once converted (strict UTF-8 and no
// "\", which the conversion would take for a separator). A directory that fails this is
// not used: relative names then stay relative and the system resolves them.
bool spells_back(utf8_paths_detail::decoded_char c) {
    switch (c.length) {
    case 1: return c.value < 0x80 && c.value != '\\';
    case 3: return c.value < 0xD800 || c.value > 0xDFFF;
    case 4: return c.value >= 0x10000 && c.value <= 0x10FFFF;
    default: return true;
    }
}

}  // namespace

extern "C" std::uint32_t utf8_current_directory(std::uint32_t length, char16_t *buffer) noexcept {
    using namespace utf8_paths_detail;
    char bytes[PATH_MAX];
    if (length == 0 || getcwd(bytes, sizeof bytes) == nullptr) {
        return 0;
    }
    std::uint32_t units = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p != 0;) {
        const decoded_char c = decode_utf8(p);
        p += c.length;
        if (!spells_back(c)) {
            return 0;
        }
        const std::uint32_t value = c.value == '/' ? u'\\' : c.value;
        const std::uint32_t needed = value > 0xFFFF ? 2 : 1;
        if (units + needed < length) {
            if (needed == 2) {
                buffer[units] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
                buffer[units + 1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                buffer[units] = static_cast<char16_t>(value);
            }
        }
        units += needed;
    }
    if (units >= length) {
        return units + 1;
    }
    buffer[units] = 0;
    return units;
}
