// The location's require lines: where they come from, which of them apply to a request's
// method, and the refusal of a location that has lines but no AuthType. The auth-checker
// hook that applies them is declared in auth_movari.h.
#pragma once

#include "httpd.h"

namespace movari {

// The lines of the request's location (null when there are none); false, after logging
// why, when the server cannot say.
bool location_require_lines(request_rec *r, const apr_array_header_t *&lines);

// Whether a line with this method mask applies to the method; a method without a bit of
// its own always does, so that it is never let through without a login.
bool line_applies(apr_int64_t method_mask, int method_number);

bool some_line_applies(const apr_array_header_t *lines, int method_number);

// OK when the request may go on to authentication and authorization; 500, after logging
// why, when lines apply to it but its location names no AuthType (nothing could then say
// how the user was established). Both auth hooks ask it first. location_type: the
// location's AuthType, ap_auth_type(r).
int require_auth_type(request_rec *r, const apr_array_header_t *lines, const char *location_type);

}  // namespace movari
