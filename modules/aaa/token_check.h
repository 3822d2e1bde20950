/* The sign-on token check. */
#ifndef MOVARI_TOKEN_CHECK_H
#define MOVARI_TOKEN_CHECK_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the digest is one the sign-on server computes from the secret at a time within
 * the tolerance around this server's clock; else 401 (challenges added), or 500 with a
 * message when no secret is configured. */
int check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance);

#ifdef __cplusplus
}
#endif

#endif
