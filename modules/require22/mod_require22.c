/* Apache 2.2's require-line handling for Apache 2.4.
 *
 * 2.4 moved "Require" into mod_authz_core, whose lines cannot be read by other modules and
 * whose semantics differ. This module brings back what 2.2's core did: a "Require"
 * directive that records each line with the method mask of its enclosing <Limit> or
 * <LimitExcept> section; the most specific section's lines replacing the enclosing ones;
 * the lines handed to authentication modules; and authentication only for requests whose
 * method some require line applies to. It replaces mod_authz_core, mod_authz_user and
 * mod_authz_groupfile, which must not be loaded with it. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_request.h"
#include "apr_strings.h"

#include "mod_require22.h"
#include "require_line_applies.h"

module AP_MODULE_DECLARE_DATA require22_module;
APLOG_USE_MODULE(require22);

typedef struct {
    apr_array_header_t *lines; /* of require_line; NULL when this section has none */
} require22_dir_conf;

static void *create_require22_dir_config(apr_pool_t *p, char *dir)
{
    (void)dir;
    return apr_pcalloc(p, sizeof(require22_dir_conf));
}

/* Kept in a record of its own with a merge, so that a section holding only other
 * directives does not wipe the lines it inherits. */
static void *merge_require22_dir_config(apr_pool_t *p, void *basev, void *addv)
{
    const require22_dir_conf *base = basev;
    const require22_dir_conf *add = addv;
    require22_dir_conf *conf = apr_palloc(p, sizeof *conf);
    conf->lines = add->lines != NULL ? add->lines : base->lines;
    return conf;
}

static const char *add_require_line(cmd_parms *cmd, void *dconf, const char *arg)
{
    require22_dir_conf *conf = dconf;
    require_line *line;
    if (conf->lines == NULL) {
        conf->lines = apr_array_make(cmd->pool, 2, sizeof(require_line));
    }
    line = apr_array_push(conf->lines);
    line->requirement = apr_pstrdup(cmd->pool, arg);
    line->method_mask = cmd->limited;
    return NULL;
}

static const apr_array_header_t *require22_requires(request_rec *r)
{
    const require22_dir_conf *conf = ap_get_module_config(r->per_dir_config, &require22_module);
    return conf->lines;
}

/* OK here means "authorized without authentication": both auth phases are skipped, as 2.2
 * skipped them when no require line applied to the request's method. Where lines apply but
 * the location has no AuthType (none written, or AuthType None), 2.2's core refused the
 * request after the check-user-id phase declined, and served it unchecked when that phase
 * answered OK; here it is refused at once, in 2.2's words, whatever the authentication
 * modules would have answered. */
static int require22_access_checker_ex(request_rec *r)
{
    if (!movari_some_require_line_applies(require22_requires(r), r->method_number)) {
        return OK;
    }
    if (ap_auth_type(r) == NULL) {
        ap_log_rerror(
            APLOG_MARK, APLOG_CRIT, 0, r,
            "configuration error:  couldn't perform authentication. AuthType not set!: %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return DECLINED;
}

/* Both modules define "Require"; the server would run both handlers and both authorizers. */
static int require22_check_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp,
                                  server_rec *s)
{
    (void)pconf;
    (void)plog;
    (void)ptemp;
    if (ap_find_linked_module("mod_authz_core.c") != NULL) {
        ap_log_error(
            APLOG_MARK, APLOG_CRIT, 0, s,
            "mod_require22 replaces mod_authz_core, mod_authz_user and mod_authz_groupfile: "
            "remove their LoadModule lines");
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return OK;
}

static const command_rec require22_cmds[] = {
    AP_INIT_RAW_ARGS("Require", add_require_line, NULL, OR_AUTHCFG,
                     "Selects which authenticated users or groups may access a protected space"),
    {NULL}};

static void require22_register_hooks(apr_pool_t *p)
{
    (void)p;
    APR_REGISTER_OPTIONAL_FN(require22_requires);
    ap_hook_check_config(require22_check_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_access_checker_ex(require22_access_checker_ex, NULL, NULL, APR_HOOK_MIDDLE);
}

module AP_MODULE_DECLARE_DATA require22_module = {
    STANDARD20_MODULE_STUFF, create_require22_dir_config, merge_require22_dir_config, NULL, NULL,
    require22_cmds,          require22_register_hooks,    AP_MODULE_FLAG_NONE};
