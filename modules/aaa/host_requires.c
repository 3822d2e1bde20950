/* Where the require lines come from. Apache 2.2's core keeps them (ap_requires); on 2.4
 * they come from the host module mod_require22 through an optional function. Kept in C
 * because APR's optional-function macros are C casts. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"

#include "auth_movari.h"
#include "require_lines.h"

#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
#include "apr_optional.h"
#include "mod_require22.h"
APLOG_USE_MODULE(auth_movari);
#endif

int movari_require_lines(request_rec *r, const apr_array_header_t **lines)
{
#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
    APR_OPTIONAL_FN_TYPE(require22_requires) *requires_of = APR_RETRIEVE_OPTIONAL_FN(require22_requires);
    if (requires_of == NULL) {
        /* Without the host module nothing says which requests need a login: refuse. */
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "mod_auth_movari2 on Apache 2.4 needs mod_require22: load it with "
                      "\"LoadModule require22_module modules/mod_require22.so\" (and do not load "
                      "mod_authz_core); refusing %s", r->uri);
        *lines = NULL;
        return 0;
    }
    *lines = requires_of(r);
#else
    *lines = ap_requires(r);
#endif
    return 1;
}

int movari_line_applies(apr_int64_t method_mask, int method_number)
{
    if (method_number < 0 || method_number > 63) {
        return 1;
    }
    return (method_mask & (AP_METHOD_BIT << method_number)) != 0;
}
