/* Module record of the file-scan benchmark: a handler that runs, inside a real server, the
 * user-file and group-file scans of mod_auth_movari2 over the files a request names. The
 * scans use the server's own configuration-file reader, which lives in the server binary,
 * so they can only be measured here. A benchmark instrument, never loaded in production. */
#include "httpd.h"
#include "http_config.h"

int movari_file_scan_handler(request_rec *r);

static void register_hooks(apr_pool_t *pool)
{
    (void)pool;
    ap_hook_handler(movari_file_scan_handler, NULL, NULL, APR_HOOK_MIDDLE);
}

module AP_MODULE_DECLARE_DATA movari_file_scan_module = {
    STANDARD20_MODULE_STUFF, NULL, NULL, NULL, NULL, NULL, register_hooks,
#ifdef AP_MODULE_HAS_FLAGS
    AP_MODULE_FLAG_NONE
#endif
};
