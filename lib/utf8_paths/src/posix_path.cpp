// The POSIX form of a converted path.
#include "posix_path.h"

#include "utf8_codec.h"

namespace utf8_paths_detail {

// Decodes one character at a time, so a surrogate pair is consumed whole, and swaps the separator
// before encoding; out moves on by the bytes written, leaving it where the zero belongs.
void posix_path_from_units(const char16_t *begin, const char16_t *end, char *out)
{
    for (const char16_t *p = begin; p != end;) {
        const utf8_codec::decoded_char c =
            utf8_codec::decode_utf16(p, static_cast<std::size_t>(end - p));
        p += c.length;
        out += utf8_codec::encode_utf8(c.value == u'\\' ? u'/' : c.value, out);
    }
    *out = 0;
}

}  // namespace utf8_paths_detail
