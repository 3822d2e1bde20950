// The current directory on POSIX systems, in the form the path conversion expects: UTF-16
// with "\" between segments, so that ".." and the joining separator work as on Windows.
#include "utf8_paths.h"

#include <cstdint>

#include <limits.h>
#include <unistd.h>

#include "utf8_codec.h"

namespace {

// Whether the character reads back as the same bytes once converted (strict UTF-8 and no
// "\", which the conversion would take for a separator). A directory that fails this is
// not used: relative names then stay relative and the system resolves them.
bool spells_back(utf8_codec::decoded_char c)
{
    return utf8_codec::well_formed(c) && c.value != '\\';
}

}  // namespace

extern "C" std::uint32_t utf8_current_directory(std::uint32_t length, char16_t *buffer) noexcept
{
    using namespace utf8_codec;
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
        const std::uint32_t needed = utf16_units(value);
        if (units + needed < length) {
            encode_utf16(value, buffer + units);
        }
        units += needed;
    }
    if (units >= length) {
        return units + 1;
    }
    buffer[units] = 0;
    return units;
}
