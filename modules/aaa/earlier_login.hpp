// One login per client request. A sub-request or internal redirect that this module would
// check just as it checked a request before it (the same section of the module's directives,
// the same AuthType, the same credentials) takes the user that request was admitted as,
// without checking the password again. The server itself skips authentication only where a
// sub-request's whole configuration is the main request's, and 2.2 merges a new one for
// every sub-request to another path (each DirectoryIndex candidate, under a <Location> each
// SSI include and MultiViews variant): a bcrypt hash was checked again for each.
#pragma once

#include "httpd.h"

namespace movari {

// Notes that this module admitted r as its user (r->user and r->ap_auth_type are set);
// location_type is the location's AuthType, ap_auth_type(r), and authorization the
// authorization header that the check read (authorization_of, credentials.hpp), or null.
void note_login(request_rec *r, const char *location_type, const char *authorization);

// When a request before r (its main request, or the request it was redirected from) was
// admitted under the same section, AuthType and credentials (r's AuthType is location_type,
// its authorization header authorization): sets r's user and auth type to that login's and
// answers true.
bool take_earlier_login(request_rec *r, const char *location_type, const char *authorization);

}  // namespace movari
