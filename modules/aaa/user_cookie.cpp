// The lmuser cookie's scan and name rule.
#include "user_cookie.hpp"

#include <cstddef>

namespace {

constexpr std::size_t name_room = 1023;

// Names are written unquoted, as browsers and the application expect, so a name holding a
// byte that would end the cookie or the header (";", ",", a quote, a backslash, white space
// or a control character) gets no cookie at all rather than one naming someone else.
bool cookie_safe(const char *name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c == 0x7f || c == ';' || c == ',' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string_view> movari::find_user_cookie(std::string_view cookies)
{
    static constexpr std::string_view key = "lmuser=";
    const std::size_t at = cookies.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = cookies.substr(at + key.size());
    return name.substr(0, name.find(';'));
}

std::optional<std::string_view> movari::user_cookie_name(std::string_view user)
{
    const std::string_view name = user.substr(0, name_room);
    if (!cookie_safe(name.data(), name.size())) {
        return std::nullopt;
    }
    return name;
}
