// The public-access file as a cached reading: the names its lines give (see
// public_file_lines.hpp), each once, found exactly for the user pass and without regard to
// ASCII letter case for the group pass. Pure, so that it can be tested without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "account_file_reading.hpp"
#include "folded_table.hpp"
#include "public_file_lines.hpp"

namespace movari {

struct public_file_index : account_file_reading {
    std::vector<char> text;  // each distinct name, zero-terminated
    folded_table names;
};

// Reads every line the reader gives into the index; false when the file could not be read
// to its end (the reading is then not kept).
bool read_public_index(public_file_index &index, public_line_reader &reader);

// Whether a line is the user's name, byte for byte.
bool lists_user(const public_file_index &index, const char *user);

// Calls is_group(line) for each line that equals name with ASCII letter case ignored, until
// one answers true; answers whether one did. The caller decides with the comparison of its
// group table, of which ASCII-folded equality is the part that a lookup can use.
template <typename IsGroup>
bool any_line_like(const public_file_index &index, const char *name, IsGroup &&is_group);

}  // namespace movari

template <typename IsGroup>
bool movari::any_line_like(const public_file_index &index, const char *name, IsGroup &&is_group)
{
    const std::size_t length = std::strlen(name);
    return index.names.probe(folded_hash(name, length), [&](std::uint32_t offset) {
        const char *line = index.text.data() + offset;
        return std::strlen(line) == length && ascii_iequal_n(line, name, length) && is_group(line);
    });
}
