// The user file as a cached reading: its account lines, found by name exactly or without
// regard to ASCII letter case, with the answers a scan of the file from the top gives. Built
// from the lines as the server's reader hands them out (user_file.cpp); pure, so that it can
// be tested without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "account_file_reading.hpp"
#include "folded_table.hpp"
#include "hash_cost.hpp"

namespace movari {

struct user_file_index : account_file_reading {
    std::vector<char> text;            // "name\0hash\0" for each account line, in file order
    std::vector<std::uint32_t> lines;  // while building: where each line starts in text
    folded_table names;
    std::vector<long_line> long_lines;
    costliest_hash costliest;  // of every account line: what a miss, which passes them all, saw
};

// Where a user-file line's hash begins: after the name's end and a run of colons. It ends at
// the next colon.
inline const char *hash_start(const char *after_name)
{
    while (*after_name == ':') {
        ++after_name;
    }
    return after_name;
}

// Builder: every line the reader hands out that fits, then the long ones where they occur.
void add_user_line(user_file_index &index, const char *line);
void add_long_user_line(user_file_index &index, unsigned number);
// Enters the names (a name met again is never found, as a scan stops at its first line)
// and weighs every line's hash for a miss's stand-in.
void finish_user_index(user_file_index &index);

// What a scan from the top finds, and how many long lines it passes on its way (all of them
// when it finds nothing).
struct user_line {
    const char *name;  // null when no line matches
    const char *hash;
    std::size_t long_lines_passed;
};

// The first line whose name is user, byte for byte.
user_line find_user_exactly(const user_file_index &index, const char *user);

// The first line whose name equals name with A-Z and a-z taken as equal.
user_line find_user_folded(const user_file_index &index, const char *name);

}  // namespace movari
