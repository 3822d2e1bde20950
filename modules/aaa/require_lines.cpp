// The location's require lines, and the auth-checker hook that applies them, in order, to
// the user that authentication established.
#include "require_lines.hpp"

#include <cstring>

#include "credentials.hpp"
#include "debug_log.hpp"
#include "group_file.hpp"
#include "hook_guard.hpp"
#include "module_config.hpp"
#include "server_edge.h"

#include "http_core.h"

// The rule is shared with mod_require22, a C module, so that the module that asks for a
// login and the one that decides who may enter never disagree; its casts are C's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include "require_line_applies.h"
#pragma GCC diagnostic pop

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
    if (!movari::location_require_lines(r, lines)) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (const int status = movari::require_auth_type(r, lines, ap_auth_type(r)); status != OK) {
        return status;
    }
    if (lines == nullptr) {
        return movari_server_admitted(r);
    }
    const auth_movari_config_rec &conf = movari::config_of(r);
    const char *user = user_of(r);
    // Built before the lines are looked at; null when the file cannot be read.
    const apr_table_t *groups =
        conf.group_file != nullptr ? movari::load_user_groups(r, user, conf.group_file) : nullptr;

    bool applied = false;
    const auto *line = reinterpret_cast<const require_line *>(lines->elts);
    for (int i = 0; i < lines->nelts; ++i) {
        const char *text = line[i].requirement;
        if (!movari::line_applies(line[i].method_mask, r->method_number)) {
            movari::debug_decision(r, "Require %s: does not apply to %s", text, r->method);
            continue;
        }
        applied = true;
        const char *rest = text;
        const char *first = ap_getword_white(r->pool, &rest);
        if (std::strcmp(first, "valid-user") == 0) {
            movari::debug_decision(r, "Require %s: grants %s", text, user);
            return movari_server_admitted(r);
        }
        if (std::strcmp(first, "user") == 0) {
            if (*user != '\0' && any_word(r, rest, [user](const char *name) {
                    return std::strcmp(name, user) == 0;
                })) {
                movari::debug_decision(r, "Require %s: grants %s", text, user);
                return movari_server_admitted(r);
            }
            movari::debug_decision(r, "Require %s: does not name %s", text, user);
            continue;
        }
        if (std::strcmp(first, "group") == 0) {
            if (groups == nullptr) {
                movari::debug_decision(r, "Require %s: undecided for %s, %s: left to other modules",
                                       text, user,
                                       conf.group_file == nullptr ? "no MovariAuthGroupFile here"
                                                                  : "the group file was not read");
                return DECLINED;  // membership cannot be decided here: leave it to others
            }
            const char *member_of = nullptr;
            if (any_word(r, rest, [groups, &member_of](const char *name) {
                    member_of = name;
                    return apr_table_get(groups, name) != nullptr;
                })) {
                movari::debug_decision(r, "Require %s: grants %s, a member of %s", text, user,
                                       member_of);
                return movari_server_admitted(r);
            }
            movari::debug_decision(r, "Require %s: %s is a member of none of its groups", text,
                                   user);
            continue;
        }
        if (conf.authoritative) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                          "access to %s failed, reason: unknown require directive:\"%s\"", r->uri,
                          line[i].requirement);
        }
        movari::debug_decision(r, "Require %s: unknown word %s, grants nothing", text, first);
    }

    if (!applied) {
        movari::debug_decision(r, "no require line applies to %s: admitted", r->method);
        return movari_server_admitted(r);
    }
    if (!conf.authoritative) {
        movari::debug_decision(r, "no require line grants %s: left to other modules", user);
        return DECLINED;
    }
    movari::debug_decision(r, "no require line grants %s: answered 401", user);
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "access to %s failed, reason: user %s not allowed access", r->uri, user);
    return movari::challenge_client(r);
}

}  // namespace

bool movari::location_require_lines(request_rec *r, const apr_array_header_t *&lines)
{
    return movari_server_require_lines(r, &lines) != 0;
}

bool movari::line_applies(apr_int64_t method_mask, int method_number)
{
    return movari_require_line_applies(method_mask, method_number) != 0;
}

bool movari::some_line_applies(const apr_array_header_t *lines, int method_number)
{
    return movari_some_require_line_applies(lines, method_number) != 0;
}

// Without an AuthType nothing says how the user was established: 2.2's core skips the
// auth checker when a check-user-id hook answers OK there, and 2.4's mod_authn_core answers
// OK itself for such a location when every other hook declined. Either way the require
// lines would run for a name that no one checked.
int movari::require_auth_type(request_rec *r, const apr_array_header_t *lines,
                              const char *location_type)
{
    if (location_type != nullptr || !some_line_applies(lines, r->method_number)) {
        return OK;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "mod_auth_movari2: refusing %s: require lines apply to it, but no AuthType is "
                  "set for its location",
                  r->uri);
    return HTTP_INTERNAL_SERVER_ERROR;
}

extern "C" int movari_check_require_lines(request_rec *r)
{
    return movari::guarded(r, [r] { return check(r); });
}
