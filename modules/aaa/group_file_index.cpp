// The group file as a cached reading (see group_file_index.hpp).
#include "group_file_index.hpp"

#include <algorithm>
#include <cstring>

namespace {

void append(std::vector<char> &text, const char *name)
{
    text.insert(text.end(), name, name + std::strlen(name) + 1);
}

}  // namespace

void movari::add_group_line(group_file_index &index, const char *group)
{
    index.lines.push_back(static_cast<std::uint32_t>(index.text.size()));
    append(index.text, group);
}

void movari::add_group_member(group_file_index &index, const char *name)
{
    index.members.push_back(static_cast<std::uint32_t>(index.text.size()));
    append(index.text, name);
}

void movari::add_long_group_line(group_file_index &index, unsigned number)
{
    index.long_lines.push_back({number, index.text.size()});
}

void movari::finish_group_index(group_file_index &index)
{
    const char *text = index.text.data();
    // Equal names stay in file order: the walk below meets their lines in that order.
    std::sort(index.members.begin(), index.members.end(), [text](std::uint32_t a, std::uint32_t b) {
        const int order = std::strcmp(text + a, text + b);
        return order < 0 || (order == 0 && a < b);
    });
    index.text.shrink_to_fit();
    index.lines.shrink_to_fit();
    index.members.shrink_to_fit();
    index.long_lines.shrink_to_fit();
}

void movari::for_each_group_of(const group_file_index &index, const char *user,
                               void (*each)(const char *group, void *context), void *context)
{
    const char *text = index.text.data();
    auto member = std::lower_bound(index.members.begin(), index.members.end(), user,
                                   [text](std::uint32_t offset, const char *name) {
                                       return std::strcmp(text + offset, name) < 0;
                                   });
    std::size_t previous_line = index.lines.size();
    for (; member != index.members.end() && std::strcmp(text + *member, user) == 0; ++member) {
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
