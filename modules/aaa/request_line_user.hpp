// The user named by a "$name" suffix on the request target. The suffix is taken off before
// the server maps the request, so that every section, handler, option and rewrite rule
// applies to the path that is served; once the path's configuration is known it is kept
// only where this module's Basic login governs that path, and otherwise the request is
// served as it was sent. The two hook stages are declared in auth_movari.h.
#pragma once

#include "httpd.h"

namespace movari {

// The suffix's user for this request (also for its sub-requests and internal redirects),
// or null when the request line had none that this module governs.
const char *request_line_user(const request_rec *r);

}  // namespace movari
