// The public-access file as a cached reading (see public_file_index.hpp).
#include "public_file_index.hpp"

#include <cstring>

namespace {

const char *name_at(const movari::public_file_index &index, std::uint32_t offset)
{
    return index.text.data() + offset;
}

}  // namespace

bool movari::read_public_index(public_file_index &index, public_line_reader &reader)
{
    std::vector<std::uint32_t> lines;
    while (reader.next()) {
        // An empty line names no one; one holding a NUL byte is no user's name (a name is a
        // C string) and names no group.
        if (reader.length == 0 || std::memchr(reader.piece, '\0', reader.length) != nullptr) {
            continue;
        }
        lines.push_back(static_cast<std::uint32_t>(index.text.size()));
        index.text.insert(index.text.end(), reader.piece, reader.piece + reader.length);
        index.text.push_back('\0');
    }
    if (std::ferror(reader.file)) {
        return false;
    }
    index.names.reserve(lines.size());
    for (const std::uint32_t offset : lines) {
        const char *name = name_at(index, offset);
        const std::size_t length = std::strlen(name);
        const std::uint32_t hash = folded_hash(name, length);
        if (!index.names.probe(hash, [&](std::uint32_t entered) {
                return std::strcmp(name_at(index, entered), name) == 0;
            })) {
            index.names.insert(hash, offset);
        }
    }
    trim(index.text);
    return true;
}

bool movari::lists_user(const public_file_index &index, const char *user)
{
    const std::size_t length = std::strlen(user);
    return index.names.probe(folded_hash(user, length), [&](std::uint32_t offset) {
        return std::strcmp(name_at(index, offset), user) == 0;
    });
}
