// The auth-checker hook: the location's require lines, in order, against the user that
// authentication established.
#include "account_files.h"
#include "credentials.h"
#include "module_support.hpp"
#include "require_lines.h"

#include <cstring>

namespace {

// An empty name is no user: it matches no "user" line (nor, in the group file, any name).
const char *user_of(const request_rec *r)
{
    return r->user != nullptr ? r->user : "";
}

// Whether one of the line's remaining words (quoted words allowed) passes the test.
template <typename Test>
bool any_word(request_rec *r, const char *rest, Test &&test)
{
    while (*rest != '\0') {
        if (test(ap_getword_conf(r->pool, &rest))) {
            return true;
        }
    }
    return false;
}

int check(request_rec *r)
{
    const apr_array_header_t *lines = nullptr;
    if (!movari_require_lines(r, &lines)) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (const int status = movari_require_auth_type(r, lines); status != OK) {
        return status;
    }
    if (lines == nullptr) {
        return OK;
    }
    const auth_movari_config_rec *conf = movari::config_of(r);
    const char *user = user_of(r);
    // Built before the lines are looked at; null when the file cannot be read.
    const apr_table_t *groups = conf->group_file != nullptr ? load_user_groups(r->pool, user, conf->group_file) : nullptr;

    bool applied = false;
    const auto *line = reinterpret_cast<const require_line *>(lines->elts);
    for (int i = 0; i < lines->nelts; ++i) {
        if (!movari_line_applies(line[i].method_mask, r->method_number)) {
            continue;
        }
        applied = true;
        const char *rest = line[i].requirement;
        const char *first = ap_getword_white(r->pool, &rest);
        if (std::strcmp(first, "valid-user") == 0) {
            return OK;
        }
        if (std::strcmp(first, "user") == 0) {
            if (*user != '\0' && any_word(r, rest, [user](const char *name) { return std::strcmp(name, user) == 0; })) {
                return OK;
            }
            continue;
        }
        if (std::strcmp(first, "group") == 0) {
            if (groups == nullptr) {
                return DECLINED;  // membership cannot be decided here: leave it to others
            }
            if (any_word(r, rest, [groups](const char *name) { return apr_table_get(groups, name) != nullptr; })) {
                return OK;
            }
            continue;
        }
        if (conf->authoritative) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "access to %s failed, reason: unknown require directive:\"%s\"",
                          r->uri, line[i].requirement);
        }
    }

    if (!applied) {
        return OK;
    }
    if (!conf->authoritative) {
        return DECLINED;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "access to %s failed, reason: user %s not allowed access", r->uri, user);
    return challenge_client(r);
}

}  // namespace

extern "C" int check_require_lines(request_rec *r)
{
    return movari::guarded(r, [r] { return check(r); });
}
