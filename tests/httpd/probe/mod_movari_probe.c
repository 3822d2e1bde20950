/* Test instrument for the end-to-end tests, never for production: a handler that shows what
 * the request looks like after authentication (user, auth type, the AuthType of its
 * location, request line, URIs, file information, notes, and the authentication module's
 * configuration record), and a logging hook that copies the auth type into a note so that
 * the access log can show it also for requests that never reach the handler; and, on
 * request, a challenge of another authentication module, a "cookie" note of another module,
 * a user established without a password, or (2.4) an authorization provider's answer to a
 * line that no Require line parsed. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_protocol.h"
#include "http_request.h"
#include "apr_file_io.h"
#include "apr_strings.h"

#include <string.h>

#include "auth_movari.h"
#if MOVARI_HTTPD_24
#include "ap_provider.h"
#include "mod_auth.h"
#endif

module AP_MODULE_DECLARE_DATA movari_probe_module;

static const char *or_dash(const char *s)
{
    return s != NULL ? s : "(null)";
}

static int show_note(void *rec, const char *key, const char *value)
{
    ap_rprintf(rec, "note:%s=%s\n", key, value);
    return 1;
}

static void show_config(request_rec *r)
{
    module *m = ap_find_linked_module("mod_auth_movari2.c");
    const auth_movari_config_rec *c;
    if (m == NULL) {
        ap_rputs("config=(module not loaded)\n", r);
        return;
    }
    c = ap_get_module_config(r->per_dir_config, m);
    if (c == NULL) {
        ap_rputs("config=(none)\n", r);
        return;
    }
    ap_rprintf(r, "user_file=%s\ngroup_file=%s\npublic_file=%s\n", or_dash(c->user_file),
               or_dash(c->group_file), or_dash(c->public_file));
    /* The secret itself is never shown, only whether one is configured. */
    ap_rprintf(r, "shared_secret=%s\n", c->shared_secret != NULL ? "(set)" : "(null)");
    ap_rprintf(r,
               "authoritative=%d\ndebug=%d\nno_domain_search=%d\nad_lumora_admin=%d\n"
               "disable_basic=%d\ntime_tolerance=%d\nuse_auth_file=%d\nsystem_logon=%d\n",
               c->authoritative, c->debug, c->no_domain_search, c->ad_lumora_admin,
               c->disable_basic, c->time_tolerance, c->use_auth_file, c->system_logon);
}

/* For the demo ("?log"): the error-log messages of this connection, which tell how the
 * user was established ("succeeded ...", "Password Mismatch", or none for public users,
 * cache hits and user-file logins). 2.4's log lines name the client's port. */
static void show_messages(request_rec *r)
{
#if MOVARI_HTTPD_24
    const char *marker = apr_psprintf(r->pool, "[client %s:%d] ", r->useragent_ip,
                                      (int)r->connection->client_addr->port);
    const char *path = r->server->error_fname != NULL
                           ? ap_server_root_relative(r->pool, r->server->error_fname)
                           : NULL;
    apr_file_t *file = NULL;
    char line[8192];
    if (path == NULL || apr_file_open(&file, path, APR_READ, 0, r->pool) != APR_SUCCESS) {
        return;
    }
    while (apr_file_gets(line, sizeof line, file) == APR_SUCCESS) {
        const char *at = strstr(line, marker);
        if (at != NULL) {
            ap_rprintf(r, "log=%s", at + strlen(marker));
        }
    }
    apr_file_close(file);
#else
    (void)r;
#endif
}

/* Plays a module that asks an authorization provider about a line of its own making, as no
 * Require line parsed it (X-Probe-Provider: NAME ARGS): what mod_require22's provider answers
 * for a line that is not one of its module's. */
static void show_provider_answer(request_rec *r)
{
#if MOVARI_HTTPD_24
    static const char *const answers[] = {"denied", "granted", "neutral", "general-error",
                                          "denied-no-user"};
    const char *line = apr_table_get(r->headers_in, "X-Probe-Provider");
    const char *name;
    const authz_provider *provider;
    authz_status answer;
    if (line == NULL) {
        return;
    }
    name = ap_getword_white(r->pool, &line);
    provider = ap_lookup_provider(AUTHZ_PROVIDER_GROUP, name, AUTHZ_PROVIDER_VERSION);
    if (provider == NULL) {
        ap_rputs("provider=(none)\n", r);
        return;
    }
    answer = provider->check_authorization(r, line, NULL);
    ap_rprintf(r, "provider=%s\n",
               (unsigned)answer < sizeof answers / sizeof answers[0] ? answers[answer] : "?");
#else
    (void)r;
#endif
}

static int probe_handler(request_rec *r)
{
    if (r->handler == NULL || strcmp(r->handler, "movari-probe") != 0) {
        return DECLINED;
    }
    ap_set_content_type(r, "text/plain");
    if (r->header_only) {
        return OK;
    }
    ap_rprintf(r, "user=%s\nauth_type=%s\nthe_request=%s\nuri=%s\nunparsed_uri=%s\n",
               or_dash(r->user), or_dash(r->ap_auth_type), or_dash(r->the_request), or_dash(r->uri),
               or_dash(r->unparsed_uri));
    ap_rprintf(r, "location_auth_type=%s\n", or_dash(ap_auth_type(r)));
    ap_rprintf(r, "filename=%s\ncanonical_filename=%s\nfiletype=%d\nmethod=%s\n",
               or_dash(r->filename), or_dash(r->canonical_filename), (int)r->finfo.filetype,
               r->method);
    apr_table_do(show_note, r, r->notes, NULL);
    show_config(r);
    show_provider_answer(r);
    if (r->args != NULL && strcmp(r->args, "log") == 0) {
        show_messages(r);
    }
    return OK;
}

static int probe_log_transaction(request_rec *r)
{
    apr_table_setn(r->notes, "auth_type", r->ap_auth_type != NULL ? r->ap_auth_type : "-");
    return DECLINED;
}

/* Plays "another authentication module" that ran first: on request it leaves a challenge
 * of its own in the error headers and lets the next module decide, or establishes the
 * user that X-Probe-User names, without any password, so that the require lines can be
 * tried for any name. */
static int probe_check_user_id(request_rec *r)
{
    const char *challenge = apr_table_get(r->headers_in, "X-Probe-Challenge");
    const char *user = apr_table_get(r->headers_in, "X-Probe-User");
    const char *cookie_note = apr_table_get(r->headers_in, "X-Probe-Cookie-Note");
    if (cookie_note != NULL) {
        apr_table_setn(r->notes, "cookie", cookie_note);
    }
    if (challenge != NULL) {
        apr_table_addn(r->err_headers_out,
                       r->proxyreq == PROXYREQ_PROXY ? "Proxy-Authenticate" : "WWW-Authenticate",
                       challenge);
    }
    if (user != NULL) {
        r->user = apr_pstrdup(r->pool, user);
        return OK;
    }
    return DECLINED;
}

static void probe_register_hooks(apr_pool_t *p)
{
    (void)p;
    /* On 2.4 as the stock modules register: a hook registered per URI would make the
     * server check every sub-request again, and the tests could not see that it does not. */
#if MOVARI_HTTPD_24
    ap_hook_check_authn(probe_check_user_id, NULL, NULL, APR_HOOK_FIRST, AP_AUTH_INTERNAL_PER_CONF);
#else
    ap_hook_check_user_id(probe_check_user_id, NULL, NULL, APR_HOOK_FIRST);
#endif
    ap_hook_handler(probe_handler, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_log_transaction(probe_log_transaction, NULL, NULL, APR_HOOK_REALLY_FIRST);
}

module AP_MODULE_DECLARE_DATA movari_probe_module = {STANDARD20_MODULE_STUFF,
                                                     NULL,
                                                     NULL,
                                                     NULL,
                                                     NULL,
                                                     NULL,
                                                     probe_register_hooks
#ifdef AP_MODULE_HAS_FLAGS
                                                     ,
                                                     AP_MODULE_FLAG_NONE
#endif
};
