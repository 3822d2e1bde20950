// The lmuser cookie that remembers a user's name in the browser.
#pragma once

#include <optional>
#include <string_view>

#include "httpd.h"

namespace movari {

// The name in a "Cookie" header value: from the first "lmuser=" anywhere in it (also
// inside another cookie's name or value) to the next ";" or the end, taken as it stands.
std::optional<std::string_view> find_user_cookie(std::string_view cookies);

// Adds "Set-Cookie: lmuser=<user>; path=/" for the request's current user (cut at 1,023
// bytes) to the answer's headers, and the same name as the request's "cookie" note.
void set_user_cookie(request_rec *r);

}  // namespace movari
