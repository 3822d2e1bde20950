// The lmuser cookie set on the answer, for the request's user (the name rule is
// user_cookie.hpp's).
#pragma once

#include "httpd.h"

namespace movari {

// Adds "Set-Cookie: lmuser=<user>; path=/" for the request's current user (cut at 1,023
// bytes) to the answer's headers, and the same name as the request's "cookie" note; none
// of either for a name that user_cookie_name gives no cookie.
void set_user_cookie(request_rec *r);

}  // namespace movari
