/* The user named by a "$name" suffix on the request target. The suffix is taken off before
 * the server maps the request, so that every section, handler, option and rewrite rule
 * applies to the path that is served; once the path's configuration is known it is kept
 * only where this module's Basic login governs that path, and otherwise the request is
 * served as it was sent. */
#ifndef MOVARI_REQUEST_LINE_USER_H
#define MOVARI_REQUEST_LINE_USER_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Post-read-request hook: takes the suffix off the request line and the target. */
int movari_take_request_line_suffix(request_rec *r);

/* Header-parser hook: with the shortened path's configuration known, keeps the suffix's
 * user, or serves the request as sent (an internal redirect to the original target). */
int movari_settle_request_line_suffix(request_rec *r);

#ifdef __cplusplus
}

/* The suffix's user for this request (also for its sub-requests and internal redirects),
 * or null when the request line had none that this module governs. */
const char *movari_request_line_user(const request_rec *r);
#endif

#endif
