// The group file: "group: member member ..." lines read through the server's
// configuration-file reader, anew on every call, into the table of the groups that list
// one user.
#include "account_files.h"

#include <cstring>

#include "module_support.hpp"

#include "apr_strings.h"
#include "http_config.h"

namespace {

// The reader's line buffer.
constexpr apr_size_t line_room = 8192;

// The server's reader cuts a line that does not fit its buffer: 2.2 hands the rest out as
// further lines, 2.4 answers APR_ENOSPC and resumes in the middle of the line, and neither
// notices a line cut short by a NUL byte. A piece of a long line read as a line of its own
// could name a group that the file never gives, so the watch sits between the reader and
// its file and notes whether each chunk read really ended its line (at a line feed or at
// the end of the file).
using getstr_fn = decltype(ap_configfile_t::getstr);

struct line_watch {
    getstr_fn getstr;
    void *param;
    bool ended;
    unsigned lines_ended;
};

// 2.2 and 2.4 type the reader's function differently; the template takes either.
template <typename Result, typename Size>
Result watched_getstr(void *buf, Size size, void *param)
{
    auto *watch = static_cast<line_watch *>(param);
    char *text = static_cast<char *>(buf);
    if (size < 2) {
        watch->ended = false;  // no room for even one byte: the line cannot fit
        return watch->getstr(buf, size, watch->param);
    }
    // The reader stores its terminator right after what it read, so it lands in the last
    // byte exactly when the chunk filled the buffer, NUL bytes inside the chunk or not.
    text[size - 1] = 'x';
    Result result = watch->getstr(buf, size, watch->param);
    const bool filled = text[size - 1] == '\0';
    watch->ended = !filled || text[size - 2] == '\n';
    if (watch->ended) {
        ++watch->lines_ended;
    }
    return result;
}

template <typename Result, typename Size>
getstr_fn watcher_for(Result (*)(void *, Size, void *))
{
    return &watched_getstr<Result, Size>;
}

void start_watch(ap_configfile_t *file, line_watch &watch)
{
    watch = line_watch{file->getstr, file->param, true, 0};
    file->getstr = watcher_for(file->getstr);
    file->param = &watch;
}

void end_watch(ap_configfile_t *file, const line_watch &watch)
{
    file->getstr = watch.getstr;
    file->param = watch.param;
}

// Whether one member word names the user. Names inside a word are cut at commas and
// semicolons, and at white space, which a quoted word may hold. After a name that a comma
// or semicolon ended, that one separator is stepped over, so two in a row (or one at the
// start) end the scan of the word. A name that white space ended is followed directly by
// the next name: every name of "alice bob" is a member, and no character of a name is
// ever taken for a separator (which would make "ob" a member for "bob").
bool word_names_user(apr_pool_t *scratch, const char *word, const char *user)
{
    const char *rest = word;
    for (;;) {
        const char *name = ap_get_token(scratch, &rest, 0);
        if (name == nullptr || *name == '\0') {
            return false;
        }
        if (std::strcmp(name, user) == 0) {
            return true;
        }
        if (*rest == ',' || *rest == ';') {
            ++rest;
        }
    }
}

// Enters the line's group when one of its member words names the user. The group name is
// everything before the first colon (a run of colons is one separator), spaces included.
void read_group_line(apr_pool_t *pool, apr_pool_t *scratch, const char *line, const char *user, apr_table_t *groups)
{
    const char *rest = line;
    const char *group = ap_getword(scratch, &rest, ':');
    while (*rest != '\0') {
        const char *word = ap_getword_conf(scratch, &rest);
        if (word_names_user(scratch, word, user)) {
            // Later words of the line could only enter the same group again.
            apr_table_setn(groups, apr_pstrdup(pool, group), "in");
            return;
        }
    }
}

}  // namespace

extern "C" apr_table_t *load_user_groups(apr_pool_t *pool, const char *user, const char *path)
{
    apr_table_t *groups = apr_table_make(pool, 15);
    ap_configfile_t *file = nullptr;
    if (ap_pcfg_openfile(&file, pool, path) != APR_SUCCESS) {
        return nullptr;
    }
    apr_pool_t *scratch = nullptr;
    if (apr_pool_create_ex(&scratch, pool, nullptr, nullptr) != APR_SUCCESS) {
        ap_cfg_closefile(file);
        return nullptr;
    }
    if (user == nullptr) {
        user = "";  // names are never empty: no one
    }

    line_watch watch{};
    start_watch(file, watch);
    char line[line_room];
    bool in_long_line = false;
    for (;;) {
        const auto status = ap_cfg_getline(line, sizeof line, file);
        const bool too_long = status == APR_ENOSPC || (status == 0 && !watch.ended);
        if (status != 0 && !too_long) {
            break;  // end of the file, or it cannot be read further
        }
        if (in_long_line || too_long) {
            // Every piece of a line that does not fit is passed over, its end included.
            if (!in_long_line) {
                ap_log_perror(APLOG_MARK, APLOG_ERR, 0, pool,
                              "group file %s: line %u does not fit in %u bytes and is ignored",
                              path, watch.lines_ended + 1, static_cast<unsigned>(line_room - 1));
            }
            in_long_line = !watch.ended;
            continue;
        }
        if (line[0] == '#' || line[0] == '\0') {
            continue;
        }
        apr_pool_clear(scratch);
        read_group_line(pool, scratch, line, user, groups);
    }
    end_watch(file, watch);
    ap_cfg_closefile(file);
    apr_pool_destroy(scratch);
    return groups;
}
