// The check-user-id hook: picks the scheme, reads the credentials and decides who the
// user is.
#include "credentials.h"
#include "debug_log.h"
#include "module_support.hpp"
#include "require_lines.h"
#include "token_check.h"

#include "http_core.h"

namespace {

// The end of every Basic attempt that no check accepted.
int refuse_login(request_rec *r, const auth_movari_config_rec *conf)
{
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "failed login for %s\n", r->user != nullptr ? r->user : "");
    if (!conf->authoritative) {
        return DECLINED;
    }
    note_auth_failure(r);
    return HTTP_UNAUTHORIZED;
}

int authenticate(request_rec *r)
{
    const apr_array_header_t *lines = nullptr;
    if (!movari_require_lines(r, &lines)) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (const int status = movari_require_auth_type(r, lines); status != OK) {
        return status;
    }
    const auth_movari_config_rec *conf = movari::config_of(r);

    // The header's scheme word wins over the location's AuthType, and is recorded as the
    // request's auth type whatever it is.
    const char *scheme = nullptr;
    const char *header = apr_table_get(r->headers_in, movari::authorization_header_name(r));
    if (header != nullptr) {
        char *word = ap_getword(r->pool, &header, ' ');
        r->ap_auth_type = word;
        scheme = word;
    } else {
        scheme = ap_auth_type(r);
    }
    if (scheme == nullptr) {
        return DECLINED;
    }

    if (movari::ascii_iequal(scheme, "MLSO")) {
        const char *digest = nullptr;
        // A missing AuthName (500 from the reader) is still answered 401 here.
        if (get_mlso_credentials(r, &digest) != OK) {
            return HTTP_UNAUTHORIZED;
        }
        return check_mlso_token(r, conf->shared_secret, digest, conf->time_tolerance);
    }
    if (!movari::ascii_iequal(scheme, "Basic")) {
        return DECLINED;
    }
    if (conf->disable_basic) {
        return DECLINED;
    }
    if (conf->debug) {
        enable_debug_mode();
    }
    debug_log(r, "Movari Apache Module in debug mode\n");

    const char *password = nullptr;
    const int status = get_basic_credentials(r, &password);
    if (status != OK) {
        return status;
    }
    (void)password;
    return refuse_login(r, conf);
}

}  // namespace

extern "C" int authenticate_movari_user(request_rec *r)
{
    return movari::guarded(r, [r] { return authenticate(r); });
}
