// Reading Basic and MLSO credentials from the authorization header, and the challenges
// that go out with a 401.
#pragma once

#include "httpd.h"

namespace movari {

// The request's authorization header (Proxy-Authorization for a proxy request), or null;
// a hook reads it once and hands it to the readers below.
const char *authorization_of(const request_rec *r);

// From the authorization header: 0 with r->user and r->ap_auth_type set and the secret part
// handed back (the Basic password, or the MLSO token digest); else 401 (challenges added)
// or 500 (no AuthName).
int get_basic_credentials(request_rec *r, const char *authorization, const char *&password);
int get_mlso_credentials(request_rec *r, const char *authorization, const char *&digest);

// An authorization header of a scheme the location does not read, refused as the readers
// refuse a wrong scheme word: logged, 401 with the challenges; 500 without an AuthName.
int refuse_scheme(request_rec *r, const char *authorization);

// Adds this location's challenges to the error headers of a 401 answer.
void note_auth_failure(request_rec *r);

// The 401 that tells the client which schemes it may use: note_auth_failure, then 401.
int challenge_client(request_rec *r);

}  // namespace movari
