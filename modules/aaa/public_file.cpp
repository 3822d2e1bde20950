// The public-access file: one name per line, users in a first pass and groups of the user
// in a second. Read as raw bytes through the runtime's UTF-8 file open: a CR before the LF
// stays part of the line, exactly as the file stores it.
#include "public_file.hpp"

#include <cstdio>
#include <cstring>

#include "account_file_open.hpp"
#include "administrator.hpp"
#include "group_file.hpp"
#include "module_config.hpp"
#include "public_file_lines.hpp"
#include "utf8_paths.h"

#include <unistd.h>

namespace {

bool equals(const movari::public_line_reader &line, const char *text)
{
    return line.length == std::strlen(text) && std::memcmp(line.piece, text, line.length) == 0;
}

// A line that is a group key of the table; lines holding a NUL byte name no group.
bool names_group(movari::public_line_reader &line, const apr_table_t *groups)
{
    if (std::memchr(line.piece, '\0', line.length) != nullptr) {
        return false;
    }
    line.piece[line.length] = '\0';
    return apr_table_get(groups, line.piece) != nullptr;
}

bool any_line(movari::public_line_reader &reader, const char *user, const apr_table_t *groups)
{
    while (reader.next()) {
        if (reader.length == 0) {
            continue;  // an empty line names no one
        }
        if (groups == nullptr ? equals(reader, user) : names_group(reader, groups)) {
            return true;
        }
    }
    return false;
}

int open_through_utf8_paths(const char *path, int flags)
{
    return utf8_open(path, flags, UTF8_SHARE_DENY_NONE, 0);
}

// The file as a byte stream, when it is a regular file; null as for a missing file otherwise.
// size is its size at the open, beyond which it is not read.
std::FILE *open_public_file(const char *path, std::uint64_t &size)
{
    const int fd = movari::open_regular_file(path, size, open_through_utf8_paths);
    if (fd == -1) {
        return nullptr;
    }
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

}  // namespace

bool movari::user_is_public(request_rec *r)
{
    const auth_movari_config_rec &conf = config_of(r);
    const char *user = r->user;
    if (conf.public_file == nullptr || user == nullptr || std::strcmp(user, administrator) == 0) {
        return false;
    }
    // Built before the public file is opened, and only when a group file is configured.
    const apr_table_t *groups =
        conf.group_file != nullptr ? load_user_groups(r, user, conf.group_file) : nullptr;

    std::uint64_t size = 0;
    std::FILE *file = open_public_file(conf.public_file, size);
    if (file == nullptr) {
        return false;
    }
    movari::public_line_reader reader{file, {}, 0, size};
    bool is_public = any_line(reader, user, nullptr);
    if (!is_public && groups != nullptr) {
        std::rewind(file);
        reader.left = size;
        is_public = any_line(reader, user, groups);
    }
    std::fclose(file);
    return is_public;
}
