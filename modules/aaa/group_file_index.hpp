// The group file as a cached reading: for a user name, the groups whose lines list it, in
// file order, as a scan of the whole file enters them. Built from each group line's name and
// the member names the server's word parsers cut from it (group_file.cpp), so that every
// rule of those parsers holds; pure, so that it can be tested without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "account_file_reading.hpp"

namespace movari {

// Each group line that lists someone is kept as its group name and its member names, each
// zero-terminated; a member is found by a binary search of the members sorted by the hash
// of their names (four bytes a member beside the text, where a hash table would take twice
// that).
struct group_file_index : account_file_reading {
    std::vector<char> text;              // per line: "group\0member\0member\0..."
    std::vector<std::uint32_t> lines;    // where each line starts in text
    std::vector<std::uint32_t> members;  // where each member name starts, sorted by hash
    std::vector<long_line> long_lines;
};

// Builder, line by line in file order: a group line, then each member name it lists.
void add_group_line(group_file_index &index, const char *group, std::size_t length);
void add_group_member(group_file_index &index, const char *name, std::size_t length);

// A line without quotes and backslashes, for which the server's word parsers only cut: its
// words at white space and the names of a word at commas and semicolons, up to the first
// empty one. Enters it as they would and answers true; false for any other line, which is
// left to the parsers.
bool add_plain_group_line(group_file_index &index, const char *line);
void add_long_group_line(group_file_index &index, unsigned number);
void finish_group_index(group_file_index &index);

// Calls each(group) for every line that lists user, once a line, in file order.
void for_each_group_of(const group_file_index &index, const char *user,
                       void (*each)(const char *group, void *context), void *context);

template <typename Each>
void for_each_group_of(const group_file_index &index, const char *user, Each &&each)
{
    for_each_group_of(
        index, user,
        [](const char *group, void *context) { (*static_cast<Each *>(context))(group); }, &each);
}

}  // namespace movari
