/* Where the location's require lines come from, and which of them apply to a request. */
#ifndef MOVARI_REQUIRE_LINES_H
#define MOVARI_REQUIRE_LINES_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The require lines that apply to the request's location. Returns 1 and sets *lines (null
 * when there are none); returns 0, after logging why, when the server cannot say. */
int movari_require_lines(request_rec *r, const apr_array_header_t **lines);

/* OK when the request may go on to authentication and authorization; 500, after logging
 * why, when require lines apply to it but its location names no AuthType (nothing could
 * then say how the user was established). Both hooks ask it first. */
int movari_require_auth_type(request_rec *r, const apr_array_header_t *lines);

/* Whether a require line with this method mask applies to the request's method. Methods
 * without a bit of their own count as applying, so that they are never let through. */
int movari_line_applies(apr_int64_t method_mask, int method_number);

/* Looks up the host module's require-line function (Apache 2.4; nothing to do on 2.2).
 * An optional_fn_retrieve hook: the server runs it after each reading of its
 * configuration, with every module loaded and before any request is served. */
void movari_retrieve_host_requires(void);

#ifdef __cplusplus
}
#endif

#endif
