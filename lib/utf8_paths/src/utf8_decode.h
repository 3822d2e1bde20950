// Decoding of one character from a zero-terminated UTF-8 byte string.
#pragma once

#include <cstdint>

namespace utf8_paths_detail {

struct decoded_char {
    std::uint32_t value;
    unsigned length;  // bytes consumed, 1 to 4
};

inline bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// p points at a non-zero byte. Well-formed sequences decode as UTF-8, except that the
// ranges are not tested beyond the lead byte (surrogates and four-byte values below
// U+10000 or above U+10FFFF pass); any other byte stands for the Latin-1 character of the
// same value. The continuation bytes are tested in order and the terminating zero fails
// the test, so nothing past it is read.
inline decoded_char decode_utf8(const unsigned char *p) {
    const std::uint32_t lead = p[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead >= 0xC2 && lead <= 0xDF && is_continuation(p[1])) {
        return {((lead & 0x1F) << 6) | (p[1] & 0x3Fu), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF && is_continuation(p[1]) && is_continuation(p[2]) &&
        (lead != 0xE0 || p[1] >= 0xA0)) {
        return {((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4 && is_continuation(p[1]) && is_continuation(p[2]) &&
        is_continuation(p[3])) {
        const std::uint32_t value =
            ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        // F0 80 80 80 would put a zero unit inside the output, ending the string early.
        if (value != 0) {
            return {value, 4};
        }
    }
    return {lead, 1};
}

}  // namespace utf8_paths_detail
