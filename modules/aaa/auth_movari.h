/* The module frame's side of the server edge: the module record, the per-directory
 * configuration record that the C directive setters fill, and the hooks that the C
 * registration hands to the server (C++ behind C linkage). */
#ifndef AUTH_MOVARI_H
#define AUTH_MOVARI_H

#include "httpd.h"
#include "http_config.h"

#ifdef __cplusplus
extern "C" {
#endif

extern module AP_MODULE_DECLARE_DATA auth_movari_module;

/* Per-directory configuration, one record per section that uses the module's directives.
 * Flags hold 0 or 1 as the server's flag setter stores them. There is no merge: a section's
 * record applies whole, so every default is set in every record. */
typedef struct {
    char *user_file;
    char *group_file;
    char *public_file;
    char *shared_secret;
    int authoritative;
    int debug;
    int no_domain_search;
    int ad_lumora_admin;
    int disable_basic;
    int time_tolerance;
    int use_auth_file;
    int system_logon; /* off: Basic passwords are checked against the user file alone */
} auth_movari_config_rec;

/* Post-read-request: takes a "$name" suffix off the request before the server maps it. */
int movari_take_request_line_suffix(request_rec *r);

/* Header parser: keeps the suffix where this module's Basic login governs the path, or
 * serves the request as it was sent. */
int movari_settle_request_line_suffix(request_rec *r);

/* Check-user-id: establishes the request's user. */
int movari_authenticate_user(request_rec *r);

/* Auth-checker: applies the location's require lines to that user. */
int movari_check_require_lines(request_rec *r);

/* Cleanup of a configuration's pool: the readings of account files kept so far belong to
 * that generation of the configuration. */
apr_status_t movari_forget_account_files(void *unused);

/* Start-up (post-config and configuration test): warns of the mistakes in the module's
 * sections that the server accepts; temporary memory from pool. */
void movari_check_configuration(apr_pool_t *pool, server_rec *s);

#ifdef __cplusplus
}
#endif

#endif
