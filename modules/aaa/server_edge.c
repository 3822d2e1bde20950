/* The module's edge to the server beyond its record (see server_edge.h). Kept in C because
 * APR's optional-function macros are C casts. */

/* 2.2 declares the merge of configuration vectors only to the core and to the modules that
 * ask for it, as its own mod_authn_alias does; 2.4 declares it to all. */
#if !MOVARI_HTTPD_24
#define CORE_PRIVATE
#endif

#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"

#include "auth_movari.h"
#include "server_edge.h"

#include "apr_strings.h"

#include <stdlib.h>

/* Apache for Windows has no User and Group (nor unixd): its workers are threads of a child
 * process that runs under the service's account, as this process does. */
#ifndef WIN32
#include <pwd.h>
#include <unistd.h>

#include "unixd.h"
#endif

#if MOVARI_HTTPD_24
#include "apr_optional.h"
#include "mod_require22.h"
APLOG_USE_MODULE(auth_movari);

/* Written by movari_retrieve_host_requires while the server is still single-threaded, after
 * every reading of the configuration: a graceful restart unloads and reloads the modules
 * (the host module perhaps at another address, perhaps not at all), and the hook runs again
 * before the new generation serves its first request. Read-only afterwards. */
static APR_OPTIONAL_FN_TYPE(require22_requires) * host_requires;
static APR_OPTIONAL_FN_TYPE(require22_authz_core_applies) * host_authz_core_applies;

static void movari_retrieve_host_requires(void)
{
    host_requires = APR_RETRIEVE_OPTIONAL_FN(require22_requires);
    host_authz_core_applies = APR_RETRIEVE_OPTIONAL_FN(require22_authz_core_applies);
}
#endif

int movari_server_require_lines(request_rec *r, const apr_array_header_t **lines)
{
#if MOVARI_HTTPD_24
    if (host_requires == NULL) {
        /* Without the host module nothing says which requests need a login: refuse. */
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "mod_auth_movari2 on Apache 2.4 needs mod_require22: load it with "
                      "\"LoadModule require22_module modules/mod_require22.so\"; refusing %s",
                      r->uri);
        *lines = NULL;
        return 0;
    }
    *lines = host_requires(r);
#else
    *lines = ap_requires(r);
#endif
    return 1;
}

int movari_server_admitted(request_rec *r)
{
#if MOVARI_HTTPD_24
    if (host_authz_core_applies != NULL && host_authz_core_applies(r)) {
        /* 2.4's authorization decides last: it applies its own lines and, through the host
         * module's provider, this verdict. */
        apr_table_setn(r->notes, REQUIRE22_ADMITTED_NOTE, "1");
        return DECLINED;
    }
#else
    (void)r;
#endif
    return OK;
}

const char *movari_server_client_address(const request_rec *r)
{
#if MOVARI_HTTPD_24
    return r->useragent_ip;
#else
    return r->connection->remote_ip;
#endif
}

#ifdef WIN32
const char *movari_server_workers(long *uid, long *gid)
{
    *uid = 0;
    *gid = 0;
    return "this process's";
}

/* The winnt MPM starts its child with the parent's process id in AP_PARENT_PID (2.2 and
 * 2.4 alike); the parent's own environment has none. */
int movari_server_logs_start_up(void)
{
    return getenv("AP_PARENT_PID") == NULL;
}
#else
const char *movari_server_workers(long *uid, long *gid)
{
    const struct passwd *entry;
    if (geteuid() == 0) {
#if MOVARI_HTTPD_24
        *uid = (long)ap_unixd_config.user_id;
        *gid = (long)ap_unixd_config.group_id;
        return ap_unixd_config.user_name != NULL ? ap_unixd_config.user_name : "?";
#else
        *uid = (long)unixd_config.user_id;
        *gid = (long)unixd_config.group_id;
        return unixd_config.user_name != NULL ? unixd_config.user_name : "?";
#endif
    }
    *uid = (long)geteuid();
    *gid = (long)getegid();
    entry = getpwuid(geteuid());
    return entry != NULL ? entry->pw_name : "this process's";
}

int movari_server_logs_start_up(void)
{
    return 1;
}
#endif

ap_conf_vector_t *movari_server_copy_dir_config(request_rec *r)
{
    /* Merged with a vector that sets nothing, every module keeps its record as it is. */
    return ap_merge_per_dir_configs(r->pool, r->per_dir_config, ap_create_per_dir_config(r->pool));
}

void movari_register_auth_hooks(ap_HOOK_check_user_id_t *check_user_id,
                                ap_HOOK_auth_checker_t *auth_checker)
{
#if MOVARI_HTTPD_24
    ap_hook_check_authn(check_user_id, NULL, NULL, APR_HOOK_MIDDLE, AP_AUTH_INTERNAL_PER_CONF);
    ap_hook_check_authz(auth_checker, NULL, NULL, APR_HOOK_MIDDLE, AP_AUTH_INTERNAL_PER_CONF);
#else
    ap_hook_check_user_id(check_user_id, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_auth_checker(auth_checker, NULL, NULL, APR_HOOK_MIDDLE);
#endif
}

void movari_register_server_hooks(void)
{
#if MOVARI_HTTPD_24
    ap_hook_optional_fn_retrieve(movari_retrieve_host_requires, NULL, NULL, APR_HOOK_MIDDLE);
#endif
}
