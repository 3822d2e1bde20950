// The group file as a cached reading (see group_file_index.hpp).
#include "group_file_index.hpp"

#include <algorithm>
#include <cstring>

#include "folded_table.hpp"

namespace {

void append(std::vector<char> &text, const char *name, std::size_t length)
{
    text.insert(text.end(), name, name + length);
    text.push_back('\0');
}

// The server's apr_isspace() in the C locale.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void movari::add_group_line(group_file_index &index, const char *group, std::size_t length)
{
    index.lines.push_back(static_cast<std::uint32_t>(index.text.size()));
    append(index.text, group, length);
}

void movari::add_group_member(group_file_index &index, const char *name, std::size_t length)
{
    index.members.push_back(static_cast<std::uint32_t>(index.text.size()));
    append(index.text, name, length);
}

bool movari::add_plain_group_line(group_file_index &index, const char *line)
{
    if (std::strpbrk(line, "\"'\\") != nullptr) {
        return false;
    }
    // The group runs to the first colon; a run of colons is one separator.
    const char *rest = std::strchr(line, ':');
    if (rest == nullptr) {
        return true;  // no members
    }
    const std::size_t group_length = static_cast<std::size_t>(rest - line);
    while (*rest == ':') {
        ++rest;
    }
    bool entered = false;
    for (;;) {
        while (is_space(*rest)) {
            ++rest;
        }
        if (*rest == '\0') {
            return true;
        }
        const char *word_end = rest;
        while (*word_end != '\0' && !is_space(*word_end)) {
            ++word_end;
        }
        // One separator is stepped over after each name; an empty name ends the word.
        for (const char *name = rest;;) {
            const char *name_end = name;
            while (name_end != word_end && *name_end != ',' && *name_end != ';') {
                ++name_end;
            }
            if (name_end == name) {
                break;
            }
            if (!entered) {
                add_group_line(index, line, group_length);
                entered = true;
            }
            add_group_member(index, name, static_cast<std::size_t>(name_end - name));
            if (name_end == word_end) {
                break;
            }
            name = name_end + 1;
        }
        rest = word_end;
    }
}

void movari::add_long_group_line(group_file_index &index, unsigned number)
{
    index.long_lines.push_back({number, index.text.size()});
}

namespace {

std::uint32_t hash_at(const char *text, std::uint32_t offset)
{
    const char *name = text + offset;
    return movari::folded_hash(name, std::strlen(name));
}

}  // namespace

void movari::finish_group_index(group_file_index &index)
{
    // Sorted by the names' hash, then by place: a sort of plain numbers however alike the
    // names are, and equal names stay in file order, as the walk below meets their lines.
    const char *text = index.text.data();
    std::vector<std::uint64_t> keys;
    keys.reserve(index.members.size());
    for (const std::uint32_t offset : index.members) {
        keys.push_back(std::uint64_t{hash_at(text, offset)} << 32 | offset);
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        index.members[i] = static_cast<std::uint32_t>(keys[i]);
    }
    trim(index.text);
    trim(index.lines);
    trim(index.members);
    trim(index.long_lines);
}

void movari::for_each_group_of(const group_file_index &index, const char *user,
                               void (*each)(const char *group, void *context), void *context)
{
    const char *text = index.text.data();
    const std::uint32_t hash = folded_hash(user, std::strlen(user));
    auto member = std::lower_bound(index.members.begin(), index.members.end(), hash,
                                   [text](std::uint32_t offset, std::uint32_t wanted) {
                                       return hash_at(text, offset) < wanted;
                                   });
    std::size_t previous_line = index.lines.size();
    for (; member != index.members.end() && hash_at(text, *member) == hash; ++member) {
        if (std::strcmp(text + *member, user) != 0) {
            continue;  // another name of the same hash
        }
        // The line a member belongs to is the last one that starts before it.
        const auto line = static_cast<std::size_t>(
            std::upper_bound(index.lines.begin(), index.lines.end(), *member) -
            index.lines.begin() - 1);
        if (line != previous_line) {
            previous_line = line;
            each(text + index.lines[line], context);
        }
    }
}
