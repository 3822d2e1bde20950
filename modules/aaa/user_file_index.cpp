// The user file as a cached reading (see user_file_index.hpp).
#include "user_file_index.hpp"

#include <cstring>

namespace {

const char *name_at(const movari::user_file_index &index, std::uint32_t offset)
{
    return index.text.data() + offset;
}

std::size_t long_lines_before(const movari::user_file_index &index, std::uint32_t offset)
{
    std::size_t passed = 0;
    while (passed < index.long_lines.size() && index.long_lines[passed].offset <= offset) {
        ++passed;
    }
    return passed;
}

movari::user_line found(const movari::user_file_index &index, std::uint32_t offset)
{
    const char *name = name_at(index, offset);
    return {name, name + std::strlen(name) + 1, long_lines_before(index, offset)};
}

template <typename Equal>
movari::user_line find(const movari::user_file_index &index, const char *name, Equal &&equal)
{
    const std::size_t length = std::strlen(name);
    std::uint32_t at = 0;
    if (index.names.probe(movari::folded_hash(name, length), [&](std::uint32_t offset) {
            const char *entered = name_at(index, offset);
            if (std::strlen(entered) == length && equal(entered, name, length)) {
                at = offset;
                return true;
            }
            return false;
        })) {
        return found(index, at);
    }
    return {nullptr, nullptr, index.long_lines.size()};
}

bool exactly(const char *a, const char *b, std::size_t length)
{
    return std::memcmp(a, b, length) == 0;
}

}  // namespace

void movari::add_user_line(user_file_index &index, const char *line)
{
    if (line[0] == '#' || line[0] == '\0') {
        return;
    }
    // The name runs to the first colon; after a run of colons the hash runs to the next.
    const std::size_t name_length = std::strcspn(line, ":");
    const char *hash = hash_start(line + name_length);
    const std::size_t hash_length = std::strcspn(hash, ":");
    const std::size_t at = index.text.size();
    index.lines.push_back(static_cast<std::uint32_t>(at));
    index.text.resize(at + name_length + hash_length + 2);
    char *out = index.text.data() + at;
    std::memcpy(out, line, name_length);
    out[name_length] = '\0';
    std::memcpy(out + name_length + 1, hash, hash_length);
    out[name_length + 1 + hash_length] = '\0';
}

void movari::add_long_user_line(user_file_index &index, unsigned number)
{
    index.long_lines.push_back({number, index.text.size()});
}

void movari::finish_user_index(user_file_index &index)
{
    index.names.reserve(index.lines.size());
    for (const std::uint32_t offset : index.lines) {
        const char *name = name_at(index, offset);
        const std::size_t length = std::strlen(name);
        consider_hash(index.costliest, name + length + 1);
        const std::uint32_t hash = folded_hash(name, length);
        const bool again = index.names.probe(hash, [&](std::uint32_t entered) {
            return std::strcmp(name_at(index, entered), name) == 0;
        });
        if (!again) {
            index.names.insert(hash, offset);
        }
    }
    std::vector<std::uint32_t>().swap(index.lines);
    trim(index.text);
    trim(index.long_lines);
}

movari::user_line movari::find_user_exactly(const user_file_index &index, const char *user)
{
    return find(index, user, exactly);
}

movari::user_line movari::find_user_folded(const user_file_index &index, const char *name)
{
    return find(index, name, ascii_iequal_n);
}
