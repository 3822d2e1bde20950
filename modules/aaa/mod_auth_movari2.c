/* Module frame: the module record, the per-directory configuration record, the directive
 * table and the registration of the request hooks. The request logic is C++ (the
 * auth_movari_body library on the movari_rules library) behind the hooks declared in
 * auth_movari.h. */
#include "httpd.h"
#include "http_config.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_main.h"
#include "http_request.h"
#include "apr_strings.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "auth_movari.h"
#include "event_log.h"
#include "server_edge.h"
#include "time_tolerance.h"

static void *movari_create_dir_config(apr_pool_t *p, char *dir)
{
    auth_movari_config_rec *conf = apr_pcalloc(p, sizeof *conf);
    (void)dir;
    conf->authoritative = 1;
    conf->time_tolerance = 5;
    conf->use_auth_file = 1;
    conf->system_logon = 1;
    return conf;
}

/* Handler of the three file directives: an optional second word names the file's type, and
 * "standard" (exactly so) is the only type there is. The server's setter makes a relative
 * path relative to the server root. */
static const char *set_auth_file_slot(cmd_parms *cmd, void *record, const char *path,
                                      const char *type)
{
    if (type != NULL && strcmp(type, "standard") != 0) {
        return apr_pstrcat(cmd->pool, "Invalid auth file type: ", type, (char *)NULL);
    }
    return ap_set_file_slot(cmd, record, path);
}

/* Handler of MovariAuthTimeTolerance: the server's integer setter refuses what is no integer,
 * in its own words, but would silently truncate what does not fit an int. A refused sign-on
 * token costs 2t + 1 digests, and a .htaccess author may set t too: t is capped. */
static const char *set_time_tolerance(cmd_parms *cmd, void *record, const char *value)
{
    const char *error = ap_set_int_slot(cmd, record, value);
    long long seconds;
    if (error != NULL) {
        return error;
    }
    /* Out of range, strtoll answers LLONG_MAX or LLONG_MIN, which the bounds catch too. */
    seconds = strtoll(value, NULL, 10);
    if (seconds > MOVARI_TIME_TOLERANCE_LIMIT) {
        return apr_psprintf(cmd->pool,
                            "%s %s is above the limit of %d seconds: every refused sign-on token "
                            "costs 2t + 1 digests",
                            cmd->cmd->name, value, MOVARI_TIME_TOLERANCE_LIMIT);
    }
    if (seconds < INT_MIN) {
        return apr_psprintf(cmd->pool,
                            "%s %s is out of range: the tolerance is from %d to %d seconds",
                            cmd->cmd->name, value, INT_MIN, MOVARI_TIME_TOLERANCE_LIMIT);
    }
    return NULL; /* negative: an empty window, no token is accepted */
}

/* Handler of MovariAuthDebug and MovariNoDomainSearch, which switch debug messages on or the
 * domain retry off for the whole server process, for good: a .htaccess may not, or any
 * client could flip them for every site. The server parses a .htaccess with one pool as both
 * of its pools (2.2 and 2.4 alike; 2.4's NOT_IN_HTACCESS makes the same test). */
static const char *set_process_flag_slot(cmd_parms *cmd, void *record, int on)
{
    if (cmd->pool == cmd->temp_pool) {
        return apr_pstrcat(
            cmd->pool, cmd->cmd->name,
            " cannot occur within htaccess files: it acts on the whole server process,"
            " so only the main configuration may set it",
            (char *)NULL);
    }
    return ap_set_flag_slot(cmd, record, on);
}

#define FIELD(f) (void *)APR_OFFSETOF(auth_movari_config_rec, f)

static const command_rec auth_movari_cmds[] = {
    AP_INIT_TAKE12("MovariAuthUserFile", set_auth_file_slot, FIELD(user_file), OR_AUTHCFG,
                   "text file containing user IDs and passwords"),
    AP_INIT_TAKE12("MovariAuthGroupFile", set_auth_file_slot, FIELD(group_file), OR_AUTHCFG,
                   "text file containing group names and member user IDs"),
    AP_INIT_TAKE12("MovariAuthPublicFile", set_auth_file_slot, FIELD(public_file), OR_AUTHCFG,
                   "text file containing group and user names for public access"),
    AP_INIT_FLAG("MovariAuthAuthoritative", ap_set_flag_slot, FIELD(authoritative), OR_AUTHCFG,
                 "Set to 'no' to allow access control to be passed along to lower modules if the "
                 "UserID is not known to this module"),
    AP_INIT_FLAG("MovariAuthDebug", set_process_flag_slot, FIELD(debug), OR_AUTHCFG,
                 "Set to 'yes' to send loing debugging to error_log."),
    AP_INIT_FLAG("MovariNoDomainSearch", set_process_flag_slot, FIELD(no_domain_search), OR_AUTHCFG,
                 "Set to 'yes' to prevent the module from searching a domain for a user account "
                 "that didn't specify one"),
    AP_INIT_FLAG("MovariADLumoraAdmin", ap_set_flag_slot, FIELD(ad_lumora_admin), OR_AUTHCFG,
                 "Set to 'yes' to use Active Directory to log in the lumoradmin account instead of "
                 "using the local apache.userfile"),
    AP_INIT_FLAG("MovariAuthDisableBasic", ap_set_flag_slot, FIELD(disable_basic), OR_AUTHCFG,
                 "Set to 'yes' to disable Movari module basic authentication and use only Sorvik "
                 "authentication"),
    AP_INIT_FLAG("MovariAuthUseAuthFile", ap_set_flag_slot, FIELD(use_auth_file), OR_AUTHCFG,
                 "Set to 'yes' to to check for a login using MovariAuthUserFile  before checking "
                 "against the local system/Active Directory"),
    AP_INIT_TAKE1("MovariAuthTimeTolerance", set_time_tolerance, FIELD(time_tolerance), OR_AUTHCFG,
                  "Set to time discrepancy tolerance between the Sorvik server and this server "
                  "when using Sorvik Auth. Default is 5 seconds."),
    AP_INIT_TAKE1("MovariAuthSharedSecret", ap_set_string_slot, FIELD(shared_secret), OR_AUTHCFG,
                  "Set the common password between Sorvik and Dalmet for SSO here.Don't forget to "
                  "set permissions right for httpd.conf"),
    AP_INIT_FLAG("MovariAuthSystemLogon", ap_set_flag_slot, FIELD(system_logon), OR_AUTHCFG,
                 "Set to 'no' to check Basic passwords against MovariAuthUserFile only, without "
                 "the local system/Active Directory logon and its login cache"),
    {NULL}};

/* The event log lives under the server's root, not under a daemon's working directory.
 * The readings of account files kept in this process end with the configuration's pool
 * (a restart in a process that serves, as with -X, starts without them).
 * At start-up the server reads its configuration twice; the warnings wait for the second
 * reading (the one that serves) and come again on every restart, from the one process
 * that logs them (on Windows the child process reads the configuration too). */
static int movari_post_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s)
{
    static const char first_reading[] = "auth_movari_module: configuration read once";
    void *seen = NULL;
    (void)plog;
    event_log_set_root(ap_server_root);
    apr_pool_cleanup_register(pconf, NULL, movari_forget_account_files, apr_pool_cleanup_null);
    apr_pool_userdata_get(&seen, first_reading, s->process->pool);
    if (seen == NULL) {
        apr_pool_userdata_set(apr_pstrdup(s->process->pool, "1"), first_reading,
                              apr_pool_cleanup_null, s->process->pool);
        return OK;
    }
    if (movari_server_logs_start_up()) {
        movari_check_configuration(ptemp, s);
    }
    return OK;
}

/* "configtest" (-t) reads the configuration once and runs no post-config. */
static void movari_test_config(apr_pool_t *pconf, server_rec *s)
{
    movari_check_configuration(pconf, s);
}

static void movari_register_hooks(apr_pool_t *p)
{
    (void)p;
    /* The "$name" suffix is cut before any module translates the target, and settled before
     * other header parsers see the request, once the shortened path's sections are known. */
    ap_hook_post_read_request(movari_take_request_line_suffix, NULL, NULL, APR_HOOK_REALLY_FIRST);
    ap_hook_header_parser(movari_settle_request_line_suffix, NULL, NULL, APR_HOOK_REALLY_FIRST);
    movari_register_auth_hooks(movari_authenticate_user, movari_check_require_lines);
    ap_hook_post_config(movari_post_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_test_config(movari_test_config, NULL, NULL, APR_HOOK_MIDDLE);
    /* What this server needs beside them (2.4: finding mod_require22's require lines). */
    movari_register_server_hooks();
}

module AP_MODULE_DECLARE_DATA auth_movari_module = {
    STANDARD20_MODULE_STUFF,
    movari_create_dir_config, /* per-directory configuration */
    NULL,                     /* no merge: the last merged section's record applies whole */
    NULL,                     /* per-server configuration */
    NULL,
    auth_movari_cmds,
    movari_register_hooks
#ifdef AP_MODULE_HAS_FLAGS
    ,
    AP_MODULE_FLAG_NONE
#endif
};
