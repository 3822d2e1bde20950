/* The lmuser cookie that remembers a user's name in the browser. */
#ifndef MOVARI_USER_COOKIE_H
#define MOVARI_USER_COOKIE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds "Set-Cookie: lmuser=<user>; path=/" for the request's current user (cut at 1,023
 * bytes) to the answer's headers, and the same name as the request's "cookie" note. */
void set_user_cookie(request_rec *r);

#ifdef __cplusplus
}
#endif

#endif
