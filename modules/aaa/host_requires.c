/* Where the require lines come from, which of them apply, and the refusal of a location
 * that has require lines but no AuthType. Apache 2.2's core keeps the lines (ap_requires);
 * on 2.4 they come from the host module mod_require22 through an optional function. Kept
 * in C because APR's optional-function macros are C casts. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"

#include "auth_movari.h"
#include "require_line_applies.h"
#include "require_lines.h"

#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
#include "apr_optional.h"
#include "mod_require22.h"
APLOG_USE_MODULE(auth_movari);

/* Written by movari_retrieve_host_requires while the server is still single-threaded,
 * after every reading of the configuration: a graceful restart unloads and reloads the
 * modules (the host module perhaps at another address, perhaps not at all), and the hook
 * runs again before the new generation serves its first request. Read-only afterwards. */
static APR_OPTIONAL_FN_TYPE(require22_requires) *host_requires;
#endif

void movari_retrieve_host_requires(void)
{
#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
    host_requires = APR_RETRIEVE_OPTIONAL_FN(require22_requires);
#endif
}

int movari_require_lines(request_rec *r, const apr_array_header_t **lines)
{
#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
    if (host_requires == NULL) {
        /* Without the host module nothing says which requests need a login: refuse. */
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "mod_auth_movari2 on Apache 2.4 needs mod_require22: load it with "
                      "\"LoadModule require22_module modules/mod_require22.so\" (and do not load "
                      "mod_authz_core); refusing %s", r->uri);
        *lines = NULL;
        return 0;
    }
    *lines = host_requires(r);
#else
    *lines = ap_requires(r);
#endif
    return 1;
}

int movari_line_applies(apr_int64_t method_mask, int method_number)
{
    return movari_require_line_applies(method_mask, method_number);
}

/* Without an AuthType nothing says how the user was established: 2.2's core skips the
 * auth checker when a check-user-id hook answers OK there, and 2.4's mod_authn_core answers
 * OK itself for such a location when every other hook declined. Either way the require
 * lines would run for a name that no one checked. */
int movari_require_auth_type(request_rec *r, const apr_array_header_t *lines)
{
    if (ap_auth_type(r) != NULL || !movari_some_require_line_applies(lines, r->method_number)) {
        return OK;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "mod_auth_movari2: refusing %s: require lines apply to it, but no AuthType is "
                  "set for its location", r->uri);
    return HTTP_INTERNAL_SERVER_ERROR;
}
