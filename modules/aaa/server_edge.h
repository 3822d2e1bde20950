/* The module's edge to the server beyond its record: what the C++ logic asks of the server
 * (the require lines, the admission, the client's address, the request's configuration),
 * the workers' identity on this platform, and the registration of the hooks. It is the one
 * file of the module that knows which server it was built for (MOVARI_HTTPD_24 from the
 * build): on 2.2 the core keeps the require lines (ap_requires); on 2.4 they come from the
 * host module mod_require22 through an optional function. */
#ifndef MOVARI_SERVER_EDGE_H
#define MOVARI_SERVER_EDGE_H

#include "httpd.h"
#include "http_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The require lines of the request's location: 1 and *lines (null when there are none),
 * or 0 after logging why when the server cannot say (2.4 without mod_require22). */
int movari_server_require_lines(request_rec *r, const apr_array_header_t **lines);

/* What the auth checker answers for a request its require lines admit (or that none of
 * them applies to): OK, or, on 2.4 where mod_authz_core's lines apply beside
 * mod_require22's, DECLINED after noting the admission for the host module, so that 2.4's
 * own lines are applied too. */
int movari_server_admitted(request_rec *r);

/* The address of the client the request comes from, as the server names it (2.2: the
 * connection's peer; 2.4: the user agent's address, which mod_remoteip may have set). */
const char *movari_server_client_address(const request_rec *r);

/* The account the server's workers run as (the User and Group directives when the server
 * starts as root, else this process's own): its ids, and its name for messages. */
const char *movari_server_workers(long *uid, long *gid);

/* Whether this process logs the start-up warnings: 1, except in the child process of
 * Apache for Windows, which reads the configuration again after its parent has (and
 * logged them, as configtest does). */
int movari_server_logs_start_up(void);

/* The request's per-directory configuration, copied to an address of its own (the server
 * tells configurations apart by their address alone). */
ap_conf_vector_t *movari_server_copy_dir_config(request_rec *r);

/* Registers the check-user-id and auth-checker hooks. On 2.4 they are declared to depend on
 * the request's per-directory configuration alone, as the stock modules' are: one hook
 * registered otherwise makes the whole server check every sub-request and internal redirect
 * again, also those into the main request's own sections (a DirectoryIndex candidate). */
void movari_register_auth_hooks(ap_HOOK_check_user_id_t *check_user_id,
                                ap_HOOK_auth_checker_t *auth_checker);

/* Registers what this server needs beside the two request hooks (on 2.4: the lookup of
 * mod_require22's function after each reading of the configuration). */
void movari_register_server_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
