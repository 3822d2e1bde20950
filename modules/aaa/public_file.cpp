// The public-access file: one name per line, users in a first pass and groups of the user
// in a second. Read as raw bytes through the runtime's UTF-8 file open: a CR before the LF
// stays part of the line, exactly as the file stores it. A reading of the whole file is kept
// while the file is unchanged (account_file_cache.hpp); a file that may not be kept is read
// on every call.
#include "public_file.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "account_file_cache.hpp"
#include "account_file_open.hpp"
#include "administrator.hpp"
#include "group_file.hpp"
#include "module_config.hpp"
#include "public_file_index.hpp"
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

// The whole open file as a reading, or null when memory runs out. complete is false when
// a read failed: the reading then holds what came before, as a scan would have seen.
std::shared_ptr<movari::public_file_index> read_index(std::FILE *file, std::uint64_t size,
                                                      const char *path,
                                                      const movari::file_stamp &stamp,
                                                      bool &complete)
{
    try {
        auto index = std::make_shared<movari::public_file_index>();
        index->stamp = stamp;
        index->stat_path = movari::stat_path_of_utf8_name(path);
        movari::public_line_reader reader{file, {}, 0, size};
        complete = movari::read_public_index(*index, reader);
        index->bytes = sizeof *index + index->text.capacity() + index->names.bytes() +
                       index->stat_path.capacity();
        return index;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Both passes over a reading of the file.
bool public_by(const movari::public_file_index &index, const char *user, const apr_table_t *groups)
{
    if (movari::lists_user(index, user)) {
        return true;
    }
    if (groups == nullptr) {
        return false;
    }
    // A line that names a group in the table names it without regard to ASCII letter case:
    // only those lines can pass the table's own comparison.
    const apr_array_header_t *entries = apr_table_elts(groups);
    const auto *entry = reinterpret_cast<const apr_table_entry_t *>(entries->elts);
    for (int i = 0; i < entries->nelts; ++i) {
        if (movari::any_line_like(index, entry[i].key, [groups](const char *line) {
                return apr_table_get(groups, line) != nullptr;
            })) {
            return true;
        }
    }
    return false;
}

// Both passes as the file is read.
bool public_by_scan(std::FILE *file, std::uint64_t size, const char *user,
                    const apr_table_t *groups)
{
    movari::public_line_reader reader{file, {}, 0, size};
    bool is_public = any_line(reader, user, nullptr);
    if (!is_public && groups != nullptr) {
        std::rewind(file);
        reader.left = size;
        is_public = any_line(reader, user, groups);
    }
    return is_public;
}

bool is_public_user(const char *path, const char *user, const apr_table_t *groups)
{
    using movari::account_file_kind;
    if (const auto kept = movari::find_reading(account_file_kind::public_access, path)) {
        return public_by(static_cast<const movari::public_file_index &>(*kept), user, groups);
    }
    const std::int64_t read_started = movari::clock_now_ns();
    std::uint64_t size = 0;
    std::FILE *file = open_public_file(path, size);
    if (file == nullptr) {
        movari::forget_reading(account_file_kind::public_access, path);
        return false;
    }
    movari::reading_turn turn;
    movari::file_stamp stamp{};
    movari::take_reading_turn(turn, account_file_kind::public_access, path, fileno(file),
                              read_started, stamp);
    bool is_public = false;
    bool complete = false;
    const auto index = turn.granted ? read_index(file, size, path, stamp, complete) : nullptr;
    if (index != nullptr) {
        if (complete) {
            movari::keep_reading(turn, index);
        }
        is_public = public_by(*index, user, groups);
    } else {
        std::rewind(file);  // a reading that ran out of memory has read part of the file
        is_public = public_by_scan(file, size, user, groups);
    }
    std::fclose(file);
    return is_public;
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
    return is_public_user(conf.public_file, user, groups);
}
