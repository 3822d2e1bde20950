// Sign-on token check. Until tokens can be verified, every token is refused as if none of
// the candidate times matched.
#include "token_check.h"

#include "credentials.h"
#include "module_support.hpp"

extern "C" int check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance)
{
    (void)secret;
    (void)digest;
    (void)tolerance;
    note_auth_failure(r);
    return HTTP_UNAUTHORIZED;
}
