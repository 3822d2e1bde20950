// The group file: "group: member member ..." lines read through the server's
// configuration-file reader, anew on every call, into the table of the groups that list
// one user.
#include "group_file.hpp"

#include <cstring>

#include "account_file_lines.hpp"
#include "group_line_probe.hpp"
#include "module_log.hpp"

#include "apr_strings.h"
#include "http_config.h"

namespace {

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
void read_group_line(apr_pool_t *pool, apr_pool_t *scratch, const char *line, const char *user,
                     apr_table_t *groups)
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

apr_table_t *movari::load_user_groups(request_rec *r, const char *user, const char *path)
{
    apr_pool_t *pool = r->pool;
    apr_table_t *groups = apr_table_make(pool, 15);
    ap_configfile_t *file = nullptr;
    if (const apr_status_t status = movari::open_account_lines(file, pool, path);
        status != APR_SUCCESS) {
        // Without it no "Require group" line can be decided: the administrator needs the path.
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "Could not open group file: %s", path);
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

    const movari::name_probe probe = movari::probe_for(user);
    movari::for_each_account_line(pool, file, "group file", path, [&](const char *line) {
        if (line[0] != '#' && line[0] != '\0' && movari::may_list(line, probe)) {
            apr_pool_clear(scratch);
            read_group_line(pool, scratch, line, user, groups);
        }
        return true;
    });
    ap_cfg_closefile(file);
    apr_pool_destroy(scratch);
    return groups;
}
