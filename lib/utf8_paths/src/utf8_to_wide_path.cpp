// UTF-8 file name to absolute UTF-16 long path ("\\?\" first), with separators made
// uniform, "." and ".." segments resolved and combining marks composed.
#include "utf8_paths.h"

#include <cstring>

#include "wide_writer.h"

namespace {

using utf8_paths_detail::wide_writer;

constexpr char16_t backslash = u'\\';
constexpr char16_t long_path_prefix[UTF8_PATH_PREFIX_UNITS] = {u'\\', u'\\', u'?', u'\\'};

bool is_separator(unsigned char byte)
{
    return byte == '/' || byte == '\\';
}

bool starts_with_prefix(const char16_t *units)
{
    return std::memcmp(units, long_path_prefix, sizeof long_path_prefix) == 0;
}

// Puts the current directory after the prefix, as the start of a relative name. Returns
// false, with nothing put in, when it cannot be had or leaves no room.
bool put_current_directory(char16_t *output, wide_writer &w,
                           utf8_current_directory_fn current_directory)
{
    char16_t *directory = output + UTF8_PATH_PREFIX_UNITS;
    if (current_directory == nullptr) {
        return false;
    }
    std::uint32_t length = current_directory(UTF8_PATH_ROOM, directory);
    if (length < 1 || length >= UTF8_PATH_ROOM) {
        return false;
    }
    // A directory in long-path form would carry a second prefix.
    if (length >= UTF8_PATH_PREFIX_UNITS && starts_with_prefix(directory)) {
        length -= UTF8_PATH_PREFIX_UNITS;
        std::memmove(directory, directory + UTF8_PATH_PREFIX_UNITS, length * sizeof(char16_t));
    }
    w.next = directory + length;
    w.room = UTF8_PATH_ROOM - length;
    return true;
}

// A ".." segment: drop the segment before the trailing "\", back to the previous "\".
// A drive root ("C:\"), a root right after the prefix, and the prefix itself stay.
void remove_last_segment(char16_t *output, wide_writer &w)
{
    if (w.next - 1 == output + UTF8_PATH_PREFIX_UNITS) {
        return;
    }
    // Units 0 and 3 are always "\", so the search ends inside the buffer.
    char16_t *p = w.next - 2;
    while (*p != backslash && *p != u':' && *p != u'?') {
        --p;
    }
    if (*p == backslash) {
        w.room += static_cast<std::size_t>(w.next - (p + 1));
        w.next = p + 1;
    }
}

}  // namespace

extern "C" char16_t *utf8_to_wide_path_in(char16_t *output, const char *name,
                                          utf8_current_directory_fn current_directory) noexcept
{
    using namespace utf8_paths_detail;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    std::memcpy(output, long_path_prefix, sizeof long_path_prefix);
    wide_writer w{output + UTF8_PATH_PREFIX_UNITS, UTF8_PATH_ROOM, 0, 0};

    const bool dot_segment_first = p[0] == '.' && (p[1] == 0 || is_separator(p[1]));
    const bool drive_first = !dot_segment_first && p[0] != 0 && p[1] == ':' && is_separator(p[2]);
    const bool separator_first = is_separator(p[0]);
    if (!drive_first && !separator_first && put_current_directory(output, w, current_directory)) {
        if (dot_segment_first) {
            ++p;
            w.previous = w.next[-1];
        } else {
            if (w.next[-1] != backslash) {
                *w.next++ = backslash;
                --w.room;
            }
            w.previous = backslash;
        }
    }

    while (*p != 0) {
        if (w.previous == backslash) {
            if (is_separator(p[0])) {
                ++p;
                continue;
            }
            if (p[0] == '.') {
                if (p[1] == 0) {
                    break;
                }
                if (is_separator(p[1])) {
                    p += 2;
                    continue;
                }
                if (p[1] == '.' && is_separator(p[2])) {
                    remove_last_segment(output, w);
                    p += 3;
                    continue;
                }
            }
        }
        const decoded_char c = decode_utf8(p);
        p += c.length;
        std::uint32_t value = compose_before_writing(w, c);
        if (value == u'/') {
            value = backslash;
        }
        if (!write_value(w, value)) {
            break;
        }
    }
    *w.next = 0;
    return w.next;
}

extern "C" char16_t *utf8_to_wide_path(char16_t *output, const char *name) noexcept
{
    return utf8_to_wide_path_in(output, name, utf8_current_directory);
}
