/* Test instrument for the end-to-end tests, never for production: logs at start-up the
 * start-up warnings' model of the configuration's sections (section_model.cpp), so that
 * tests/httpd/test_section_model.py can hold it against what the running server applies.
 * Loaded after mod_auth_movari2, whose module record the model reads. */
#include "httpd.h"
#include "http_config.h"

void movari_log_section_model(apr_pool_t *pool, server_rec *s);

static int section_model_post_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp,
                                     server_rec *s)
{
    (void)pconf;
    (void)plog;
    movari_log_section_model(ptemp, s);
    return OK;
}

static void section_model_register_hooks(apr_pool_t *pool)
{
    (void)pool;
    ap_hook_post_config(section_model_post_config, NULL, NULL, APR_HOOK_LAST);
}

module AP_MODULE_DECLARE_DATA movari_section_model_module = {
    STANDARD20_MODULE_STUFF, NULL, NULL, NULL, NULL, NULL, section_model_register_hooks,
#ifdef AP_MODULE_HAS_FLAGS
    AP_MODULE_FLAG_NONE
#endif
};
