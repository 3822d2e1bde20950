// The sign-on token check: the request's side of the token search.
#pragma once

#include "httpd.h"

namespace movari {

// 0 when the digest is one the sign-on server computes from the secret at a time within
// the tolerance around this server's clock; else 401 (challenges added), or 500 with a
// message when no secret is configured.
int check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance);

}  // namespace movari
