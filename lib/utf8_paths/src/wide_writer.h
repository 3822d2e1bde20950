// Writing decoded characters as UTF-16 into a bounded buffer, with composition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf8_decode.h"
#include "utf8_paths.h"

namespace utf8_paths_detail {

struct wide_writer {
    char16_t *next;             // where the next unit goes
    std::size_t room;           // units still free
    char16_t previous;          // composition history: last unit written...
    char16_t before_previous;   // ...and the one before it (0: none)
};

// Composes a character decoded from two or more bytes with what was written before it:
// the units it replaces are taken back (giving their room back) and the composed
// character is returned in its place. Anything else is returned unchanged.
inline std::uint32_t compose_before_writing(wide_writer &w, decoded_char c) {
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
inline bool write_value(wide_writer &w, std::uint32_t value) {
    char16_t unit;
    if (value > 0xFFFF) {
        if (w.room < 2) {
            return false;
        }
        const std::uint32_t offset = value - 0x10000;
        *w.next++ = static_cast<char16_t>(0xD800 + (offset >> 10));
        unit = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        w.room -= 2;
    } else {
        if (w.room < 1) {
            return false;
        }
        unit = static_cast<char16_t>(value);
        w.room -= 1;
    }
    *w.next++ = unit;
    w.before_previous = w.previous;
    w.previous = unit;
    return true;
}

}  // namespace utf8_paths_detail
