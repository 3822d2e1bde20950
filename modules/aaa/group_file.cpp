// The group file: "group: member member ..." lines read through the server's
// configuration-file reader, anew on every call, into the table of the groups that list
// one user.
#include "group_file.hpp"

#include <cstring>

#include "config_lines.hpp"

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

// A member name is a stretch of one word, and the server's word reader only ever drops a
// backslash that stands before a backslash or before the word's own quote. So every stretch
// of the user name without backslashes and quotes appears in a line that lists the user,
// byte for byte: the longest such stretch is looked for first, and a line without it is
// passed over without being cut into words (the file is still read whole, line by line).
struct name_probe {
    const char *text;
    std::size_t length;  // 0: the name has no such stretch, and no line is passed over
};

name_probe probe_for(const char *user)
{
    name_probe best{user, 0};
    const char *start = user;
    for (const char *p = user;; ++p) {
        if (*p == '\\' || *p == '"' || *p == '\'' || *p == '\0') {
            if (static_cast<std::size_t>(p - start) > best.length) {
                best = {start, static_cast<std::size_t>(p - start)};
            }
            if (*p == '\0') {
                return best;
            }
            start = p + 1;
        }
    }
}

bool may_list(const char *line, const name_probe &probe)
{
    if (probe.length == 0) {
        return true;
    }
    for (const char *at = std::strchr(line, probe.text[0]); at != nullptr; at = std::strchr(at + 1, probe.text[0])) {
        if (std::strncmp(at, probe.text, probe.length) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

apr_table_t *movari::load_user_groups(apr_pool_t *pool, const char *user, const char *path)
{
    apr_table_t *groups = apr_table_make(pool, 15);
    ap_configfile_t *file = nullptr;
    if (movari::open_config_lines(file, pool, path) != APR_SUCCESS) {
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

    const name_probe probe = probe_for(user);
    movari::for_each_config_line(pool, file, "group file", path, [&](const char *line) {
        if (line[0] != '#' && line[0] != '\0' && may_list(line, probe)) {
            apr_pool_clear(scratch);
            read_group_line(pool, scratch, line, user, groups);
        }
        return true;
    });
    ap_cfg_closefile(file);
    apr_pool_destroy(scratch);
    return groups;
}
