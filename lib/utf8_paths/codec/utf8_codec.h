// One character at a time between UTF-8 and UTF-16, for the runtime's file names and the
// account library's narrow text. The readings here take anything; a caller that must refuse
// ill-formed text tests what it read (well_formed, is_surrogate) and stops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf8_codec {

struct decoded_char {
    std::uint32_t value;
    unsigned length;  // bytes or units consumed: 1 to 4 bytes, 1 or 2 units
};

constexpr bool is_continuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

constexpr bool is_high_surrogate(std::uint32_t value)
{
    return value >= 0xD800 && value <= 0xDBFF;
}

constexpr bool is_low_surrogate(std::uint32_t value)
{
    return value >= 0xDC00 && value <= 0xDFFF;
}

constexpr bool is_surrogate(std::uint32_t value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

// The character at p, of the available (at least 1) bytes there. Well-formed sequences
// decode as UTF-8, except that the ranges are not tested beyond the lead byte (surrogates
// and four-byte values below U+10000 or above U+10FFFF pass); any other byte stands for the
// Latin-1 character of the same value. The continuation bytes are tested in order and
// never beyond what is available.
inline decoded_char decode_utf8(const unsigned char *p, std::size_t available)
{
    const std::uint32_t lead = p[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead >= 0xC2 && lead <= 0xDF && available >= 2 && is_continuation(p[1])) {
        return {((lead & 0x1F) << 6) | (p[1] & 0x3Fu), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF && available >= 3 && is_continuation(p[1]) &&
        is_continuation(p[2]) && (lead != 0xE0 || p[1] >= 0xA0)) {
        return {((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4 && available >= 4 && is_continuation(p[1]) &&
        is_continuation(p[2]) && is_continuation(p[3])) {
        const std::uint32_t value =
            ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        // F0 80 80 80 would put a zero unit inside the output, ending the string early.
        if (value != 0) {
            return {value, 4};
        }
    }
    return {lead, 1};
}

// The same in zero-terminated text, p at a non-zero byte: the terminator fails the
// continuation test, so nothing past it is read.
inline decoded_char decode_utf8(const unsigned char *p)
{
    return decode_utf8(p, 4);
}

// Whether decode_utf8 read strict UTF-8: not a stray byte, a surrogate, or a four-byte
// form outside U+10000 to U+10FFFF. (Overlong two- and three-byte forms never decode.)
constexpr bool well_formed(decoded_char c)
{
    return c.length == 1   ? c.value < 0x80
           : c.length == 3 ? !is_surrogate(c.value)
           : c.length == 4 ? c.value >= 0x10000 && c.value <= 0x10FFFF
                           : true;
}

// The character at p, of the available (at least 1) units there: a surrogate pair as one
// value, any other unit (a lone surrogate too) as itself.
inline decoded_char decode_utf16(const char16_t *p, std::size_t available)
{
    if (is_high_surrogate(p[0]) && available >= 2 && is_low_surrogate(p[1])) {
        return {0x10000 + ((p[0] - 0xD800u) << 10) + (p[1] - 0xDC00u), 2};
    }
    return {p[0], 1};
}

// Writes a value below U+110000 as UTF-8 (a surrogate in its three-byte form) at out, room
// for 4 bytes; returns the bytes written.
inline unsigned encode_utf8(std::uint32_t value, char *out)
{
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    unsigned length;
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        length = 2;
    } else if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        length = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (value >> 18));
        length = 4;
    }
    for (unsigned i = 1; i < length; ++i) {
        out[i] = static_cast<char>(0x80 | ((value >> (6 * (length - 1 - i))) & 0x3F));
    }
    return length;
}

// Units a value takes in UTF-16: 2 above U+FFFF.
constexpr unsigned utf16_units(std::uint32_t value)
{
    return value > 0xFFFF ? 2 : 1;
}

// Writes a value as one unit or a surrogate pair at out (room for utf16_units(value));
// returns the units written.
inline unsigned encode_utf16(std::uint32_t value, char16_t *out)
{
    if (value > 0xFFFF) {
        out[0] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(value);
    return 1;
}

}  // namespace utf8_codec
