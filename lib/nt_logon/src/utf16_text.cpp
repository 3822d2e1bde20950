// Strict conversions between UTF-8 and UTF-16: the shared codec reads anything, and what
// it reads is refused unless it is strict UTF-8 or paired surrogates.
#include "utf16_text.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "secret_text.h"
#include "utf8_codec.h"

namespace nt_detail {

// The room is taken at once, never grown: a growing text would leave copies of a password
// behind in the blocks it outgrew, which no one clears.
bool utf8_to_utf16(const char *text, std::size_t bytes, std::u16string &out)
{
    out.clear();
    out.reserve(bytes);  // one unit at most per byte
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + bytes;
    while (p < end) {
        const utf8_codec::decoded_char c =
            utf8_codec::decode_utf8(p, static_cast<std::size_t>(end - p));
        if (!utf8_codec::well_formed(c)) {
            return false;
        }
        char16_t units[2];
        out.append(units, utf8_codec::encode_utf16(c.value, units));
        p += c.length;
    }
    return true;
}

bool utf16_to_utf8(const char16_t *text, std::size_t units, std::string &out)
{
    out.clear();
    out.reserve(units * 3);  // three bytes at most per unit (a pair of four)
    for (std::size_t i = 0; i < units;) {
        const utf8_codec::decoded_char c = utf8_codec::decode_utf16(text + i, units - i);
        if (utf8_codec::is_surrogate(c.value)) {
            return false;
        }
        char bytes[4];
        out.append(bytes, utf8_codec::encode_utf8(c.value, bytes));
        i += c.length;
    }
    return true;
}

bool utf8_to_utf16(const char *text, std::u16string &out)
{
    return text != nullptr && utf8_to_utf16(text, std::strlen(text), out);
}

bool utf16_to_utf8(const char16_t *text, std::string &out)
{
    return text != nullptr && utf16_to_utf8(text, std::char_traits<char16_t>::length(text), out);
}

namespace {

// Windows' answer for converted text: its size when room is 0 (a question), otherwise the
// size once copied into out, or 0 when it does not fit.
template <typename Text>
int answer(const Text &converted, typename Text::value_type *out, int room)
{
    if (converted.size() > static_cast<std::size_t>(INT32_MAX)) {
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    if (room == 0) {
        return needed;
    }
    if (out == nullptr || needed > room) {
        return 0;
    }
    std::memcpy(out, converted.data(), converted.size() * sizeof(typename Text::value_type));
    return needed;
}

}  // namespace

int multi_byte_to_wide_char(uint32_t, uint32_t, const char *text, int bytes, char16_t *wide,
                            int units) noexcept
{
    try {
        if (text == nullptr || bytes < -1 || units < 0) {
            return 0;
        }
        const std::size_t length =
            bytes == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes);
        std::u16string converted;
        const int written =
            utf8_to_utf16(text, length, converted) ? answer(converted, wide, units) : 0;
        clear_secret(converted);  // it may be a password's
        return written;
    } catch (...) {
        return 0;
    }
}

int wide_char_to_multi_byte(uint32_t, uint32_t, const char16_t *wide, int units, char *text,
                            int bytes, const char *, int *used_default) noexcept
{
    try {
        if (used_default != nullptr) {
            *used_default = 0;  // nothing is ever replaced: what has no UTF-8 form fails
        }
        if (wide == nullptr || units < -1 || bytes < 0) {
            return 0;
        }
        const std::size_t length = units == -1 ? std::char_traits<char16_t>::length(wide) + 1
                                               : static_cast<std::size_t>(units);
        std::string converted;
        const int written =
            utf16_to_utf8(wide, length, converted) ? answer(converted, text, bytes) : 0;
        clear_secret(converted);  // it may be a password's
        return written;
    } catch (...) {
        return 0;
    }
}

}  // namespace nt_detail
