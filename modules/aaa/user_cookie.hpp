// The lmuser cookie that remembers a user's name in the browser: the scan of a "Cookie"
// header and the rule for the name a cookie carries. The answer's cookie is set by
// user_cookie_answer.hpp.
#pragma once

#include <optional>
#include <string_view>

namespace movari {

// The name in a "Cookie" header value: from the first "lmuser=" anywhere in it (also
// inside another cookie's name or value) to the next ";" or the end, taken as it stands.
std::optional<std::string_view> find_user_cookie(std::string_view cookies);

// The name that "Set-Cookie: lmuser=<name>; path=/" carries for user: user cut at 1,023
// bytes; none when a byte of the cut name cannot stand unquoted in the header.
std::optional<std::string_view> user_cookie_name(std::string_view user);

}  // namespace movari
