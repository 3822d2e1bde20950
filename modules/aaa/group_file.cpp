// The group file: "group: member member ..." lines read through the server's
// configuration-file reader into the table of the groups that list one user. A reading of
// the whole file is kept while the file is unchanged (account_file_cache.hpp); a file that
// may not be kept is read on every call. A request reads it once for its user, however
// many of its checks ask.
#include "group_file.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "account_file_cache.hpp"
#include "account_file_lines.hpp"
#include "group_file_index.hpp"
#include "group_line_probe.hpp"
#include "module_log.hpp"
#include "request_state.hpp"

#include "apr_strings.h"
#include "http_config.h"

namespace {

constexpr const char *kind_name = "group file";

// Calls each(name) for the member names of one word, in order. Names inside a word are cut
// at commas and semicolons, and at white space, which a quoted word may hold. After a name
// that a comma or semicolon ended, that one separator is stepped over, so two in a row (or
// one at the start) end the scan of the word. A name that white space ended is followed
// directly by the next name: every name of "alice bob" is a member, and no character of a
// name is ever taken for a separator (which would make "ob" a member for "bob"). each
// answers whether to go on.
template <typename Each>
void for_each_name(apr_pool_t *scratch, const char *word, Each &&each)
{
    const char *rest = word;
    for (;;) {
        const char *name = ap_get_token(scratch, &rest, 0);
        if (name == nullptr || *name == '\0' || !each(name)) {
            return;
        }
        if (*rest == ',' || *rest == ';') {
            ++rest;
        }
    }
}

// Calls each(group, name) for every member name of a group line, in order, until each
// answers false. The group name is everything before the first colon (a run of colons is
// one separator), spaces included.
template <typename Each>
void for_each_member(apr_pool_t *scratch, const char *line, Each &&each)
{
    const char *rest = line;
    const char *group = ap_getword(scratch, &rest, ':');
    bool going = true;
    while (going && *rest != '\0') {
        const char *word = ap_getword_conf(scratch, &rest);
        for_each_name(scratch, word, [&](const char *name) { return going = each(group, name); });
    }
}

// Enters the line's group when one of its member names is the user. Later names of the
// line could only enter the same group again.
void read_group_line(apr_pool_t *pool, apr_pool_t *scratch, const char *line, const char *user,
                     apr_table_t *groups)
{
    for_each_member(scratch, line, [&](const char *group, const char *name) {
        if (std::strcmp(name, user) != 0) {
            return true;
        }
        apr_table_setn(groups, apr_pstrdup(pool, group), "in");
        return false;
    });
}

bool is_group_line(const char *line)
{
    return line[0] != '#' && line[0] != '\0';
}

// Reads the open file line by line for one user, as before any reading was kept.
void scan_group_lines(apr_pool_t *pool, apr_pool_t *scratch, ap_configfile_t *file,
                      const char *path, const char *user, apr_table_t *groups)
{
    const movari::name_probe probe = movari::probe_for(user);
    movari::for_each_account_line(pool, file, kind_name, path, [&](const char *line) {
        if (is_group_line(line) && movari::may_list(line, probe)) {
            apr_pool_clear(scratch);
            read_group_line(pool, scratch, line, user, groups);
        }
        return true;
    });
}

struct index_builder {
    movari::group_file_index *index;
    apr_pool_t *scratch;
};

// The whole open file as a reading: every member name each group line lists, cut by the
// same parsers as the scan. Null when memory runs out.
std::shared_ptr<movari::group_file_index> read_index(ap_configfile_t *file, apr_pool_t *scratch,
                                                     const char *path,
                                                     const movari::file_stamp &stamp,
                                                     bool &complete)
{
    try {
        auto index = std::make_shared<movari::group_file_index>();
        index->stamp = stamp;
        index->stat_path = movari::path_copy(path);
        index->text.reserve(stamp.size + 64);  // the kept text is about the file's size
        index_builder builder{index.get(), scratch};
        complete = movari::read_account_lines(
            file,
            [](const char *line, void *context) {
                auto &b = *static_cast<index_builder *>(context);
                if (!is_group_line(line)) {
                    return;
                }
                if (movari::add_plain_group_line(*b.index, line)) {
                    return;
                }
                apr_pool_clear(b.scratch);
                bool entered = false;
                for_each_member(b.scratch, line, [&](const char *group, const char *name) {
                    if (!entered) {
                        movari::add_group_line(*b.index, group, std::strlen(group));
                        entered = true;
                    }
                    movari::add_group_member(*b.index, name, std::strlen(name));
                    return true;
                });
            },
            [](unsigned number, void *context) {
                movari::add_long_group_line(*static_cast<index_builder *>(context)->index, number);
            },
            &builder);
        movari::finish_group_index(*index);
        index->bytes =
            sizeof *index + index->text.capacity() +
            (index->lines.capacity() + index->members.capacity()) * sizeof(std::uint32_t) +
            index->long_lines.capacity() * sizeof(movari::long_line) + index->stat_path.capacity();
        return index;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The user's groups from a reading, with the long lines that a scan of the file reports.
void enter_from(apr_pool_t *pool, const char *path, const movari::group_file_index &index,
                const char *user, apr_table_t *groups)
{
    for (const movari::long_line &line : index.long_lines) {
        movari::log_long_account_line(pool, kind_name, path, line.number);
    }
    movari::for_each_group_of(index, user, [&](const char *group) {
        apr_table_setn(groups, apr_pstrdup(pool, group), "in");
    });
}

// The table of the user's groups, from the reading kept of the file, from a reading made
// now and kept, or by reading the file for this user alone.
apr_table_t *read_user_groups(request_rec *r, const char *user, const char *path)
{
    using movari::account_file_kind;
    apr_pool_t *pool = r->pool;
    apr_table_t *groups = apr_table_make(pool, 15);
    if (const auto kept = movari::find_reading(account_file_kind::group, path)) {
        enter_from(pool, path, static_cast<const movari::group_file_index &>(*kept), user, groups);
        return groups;
    }
    const std::int64_t read_started = movari::clock_now_ns();
    ap_configfile_t *file = nullptr;
    if (const apr_status_t status = movari::open_account_lines(file, pool, path);
        status != APR_SUCCESS) {
        // Without it no "Require group" line can be decided: the administrator needs the path.
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "Could not open group file: %s", path);
        movari::forget_reading(account_file_kind::group, path);
        return nullptr;
    }
    apr_pool_t *scratch = nullptr;
    if (apr_pool_create_ex(&scratch, pool, nullptr, nullptr) != APR_SUCCESS) {
        ap_cfg_closefile(file);
        return nullptr;
    }
    movari::reading_turn turn;
    movari::file_stamp stamp{};
    movari::take_reading_turn(turn, account_file_kind::group, path,
                              movari::account_lines_descriptor(file), read_started, stamp);
    std::shared_ptr<movari::group_file_index> index;
    bool complete = false;
    if (turn.granted) {
        index = read_index(file, scratch, path, stamp, complete);
    }
    if (index != nullptr) {
        if (complete) {
            movari::keep_reading(turn, index);
        }
        enter_from(pool, path, *index, user, groups);
    } else {
        // A reading that ran out of memory has read part of the file: it is read again.
        if (turn.granted) {
            ap_cfg_closefile(file);
            if (movari::open_account_lines(file, pool, path) != APR_SUCCESS) {
                apr_pool_destroy(scratch);
                return nullptr;
            }
        }
        scan_group_lines(pool, scratch, file, path, user, groups);
    }
    ap_cfg_closefile(file);
    apr_pool_destroy(scratch);
    return groups;
}

}  // namespace

// One request's group table, for the user it was read for.
struct movari::groups_read {
    const char *user;
    const char *path;
    apr_table_t *groups;
};

apr_table_t *movari::load_user_groups(request_rec *r, const char *user, const char *path)
{
    if (user == nullptr) {
        user = "";  // names are never empty: no one
    }
    request_state &state = request_state_of(r);
    groups_read *memo = state.groups;
    if (memo != nullptr && std::strcmp(memo->user, user) == 0 &&
        std::strcmp(memo->path, path) == 0) {
        return memo->groups;
    }
    apr_table_t *groups = read_user_groups(r, user, path);
    if (memo == nullptr) {
        memo = static_cast<groups_read *>(apr_palloc(r->pool, sizeof(groups_read)));
        state.groups = memo;
    }
    *memo = {apr_pstrdup(r->pool, user), path, groups};
    return groups;
}
