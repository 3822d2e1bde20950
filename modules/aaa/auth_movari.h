/* Declarations shared by the module's C frame and its C++ request logic. */
#ifndef AUTH_MOVARI_H
#define AUTH_MOVARI_H

#include "httpd.h"
#include "http_config.h"

#ifdef __cplusplus
extern "C" {
#endif

extern module AP_MODULE_DECLARE_DATA auth_movari_module;

/* Per-directory configuration. The field order is relied upon by tooling that reads the
 * record, so keep it; flags hold 0 or 1 as the server's flag setter stores them. */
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
} auth_movari_config_rec;

/* Directive handler of MovariAuthUserFile, MovariAuthGroupFile and MovariAuthPublicFile. */
const char *set_auth_file_slot(cmd_parms *cmd, void *record, const char *path, const char *type);

/* Hooks. */
int authenticate_movari_user(request_rec *r);
int check_require_lines(request_rec *r);

/* Credential readers: 0 with r->user and r->ap_auth_type set and the secret part handed
 * back; else 401 (challenges added) or 500 (no AuthName). */
int get_basic_credentials(request_rec *r, const char **password);
int get_mlso_credentials(request_rec *r, const char **digest);

/* Adds this location's challenges to the error headers of a 401 answer. */
void note_auth_failure(request_rec *r);

/* Sign-on token check: 0, 401 or 500. */
int check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance);

/* Debug messages, written only once some directory has switched debugging on. */
void debug_log(request_rec *r, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The require lines that apply to the request's location. Returns 1 and sets *lines (null
 * when there are none); returns 0, after logging why, when the server cannot say. */
int movari_require_lines(request_rec *r, const apr_array_header_t **lines);

/* Whether a require line with this method mask applies to the request's method. Methods
 * without a bit of their own count as applying, so that they are never let through. */
int movari_line_applies(apr_int64_t method_mask, int method_number);

#ifdef __cplusplus
}
#endif

#endif
