// The login a request was admitted with, kept with that request for the sub-requests and
// internal redirects that follow it.
#include "earlier_login.hpp"

#include <cstring>

#include "module_config.hpp"
#include "request_state.hpp"

#include "apr_pools.h"
#include "apr_tables.h"

struct movari::admitted_login {
    const auth_movari_config_rec *conf;  // the module's record: files, secret, flags
    const char *auth_type;               // the location's AuthType
    const char *authorization;           // the credential header as sent, or null
    const char *cookie;                  // the Cookie header (a public user's lmuser), or null
    char *user;
    char *ap_auth_type;  // the scheme the user was admitted by
};

namespace {

using login = movari::admitted_login;

const char *cookie_of(const request_rec *r)
{
    return apr_table_get(r->headers_in, "Cookie");
}

bool same_text(const char *a, const char *b)
{
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

const login *login_of(const request_rec *r)
{
    const movari::request_state *state = movari::find_request_state(r);
    return state != nullptr ? state->login : nullptr;
}

// Everything the check of r would read, compared with what the earlier check read; the
// require lines, which may differ, are applied to r by the auth checker all the same.
bool checked_alike(const login &earlier, request_rec *r, const char *location_type,
                   const char *authorization)
{
    return earlier.conf == &movari::config_of(r) && same_text(earlier.auth_type, location_type) &&
           same_text(earlier.authorization, authorization) &&
           same_text(earlier.cookie, cookie_of(r));
}

// The request r was redirected from, else the one it is a sub-request of.
const request_rec *request_before(const request_rec *r)
{
    return r->prev != nullptr ? r->prev : r->main;
}

}  // namespace

void movari::note_login(request_rec *r, const char *location_type, const char *authorization)
{
    auto *admitted = static_cast<login *>(apr_palloc(r->pool, sizeof(login)));
    *admitted =
        login{&config_of(r), location_type, authorization, cookie_of(r), r->user, r->ap_auth_type};
    request_state_of(r).login = admitted;
}

bool movari::take_earlier_login(request_rec *r, const char *location_type,
                                const char *authorization)
{
    for (const request_rec *before = request_before(r); before != nullptr;
         before = request_before(before)) {
        const login *earlier = login_of(before);
        if (earlier != nullptr && checked_alike(*earlier, r, location_type, authorization)) {
            r->user = earlier->user;
            r->ap_auth_type = earlier->ap_auth_type;
            return true;
        }
    }
    return false;
}
