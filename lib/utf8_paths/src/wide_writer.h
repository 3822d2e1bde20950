// Writing decoded characters as UTF-16 into a bounded buffer, with composition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf8_codec.h"
#include "utf8_paths.h"

namespace utf8_paths_detail {

using utf8_codec::decode_utf8;
using utf8_codec::decoded_char;

struct wide_writer {
    char16_t *next;            // where the next unit goes
    std::size_t room;          // units still free
    char16_t previous;         // composition history: last unit written...
    char16_t before_previous;  // ...and the one before it (0: none)
};

// Composes a character decoded from two or more bytes with what was written before it:
// the units it replaces are taken back (giving their room back) and the composed
// character is returned in its place. Anything else is returned unchanged.
inline std::uint32_t compose_before_writing(wide_writer &w, decoded_char c)
{
    char16_t composed = 0;
    if (c.length < 2) {
        return c.value;
    }
    const int taken_back = compose_canonical(c.value, w.previous, w.before_previous, &composed);
    if (taken_back == 0) {
        return c.value;
    }
    w.next -= taken_back;
    w.room += static_cast<std::size_t>(taken_back);
    w.previous = 0;
    w.before_previous = 0;
    return composed;
}

// Writes one value as one unit or a surrogate pair. Returns false, writing nothing, when
// it does not fit.
inline bool write_value(wide_writer &w, std::uint32_t value)
{
    const unsigned units = utf8_codec::utf16_units(value);
    if (w.room < units) {
        return false;
    }
    utf8_codec::encode_utf16(value, w.next);
    w.next += units;
    w.room -= units;
    w.before_previous = w.previous;
    w.previous = w.next[-1];
    return true;
}

}  // namespace utf8_paths_detail
