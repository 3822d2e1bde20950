// libFuzzer target for the lmuser cookie: the scan of a "Cookie" header value (the whole
// input), and the name a "Set-Cookie" carries for the name it finds. Oracles: the rule
// restated as a loop over the bytes, and the set of bytes an unquoted cookie may carry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "user_cookie.hpp"

namespace {

// The first "lmuser=" anywhere; the name runs from there to the next ";" or the end.
std::optional<std::string_view> reference_find(std::string_view cookies)
{
    static const char key[] = "lmuser=";
    const std::size_t key_length = sizeof key - 1;
    for (std::size_t i = 0; i + key_length <= cookies.size(); ++i) {
        if (cookies.compare(i, key_length, key) == 0) {
            std::size_t end = i + key_length;
            while (end < cookies.size() && cookies[end] != ';') {
                ++end;
            }
            return cookies.substr(i + key_length, end - i - key_length);
        }
    }
    return std::nullopt;
}

bool carried_unquoted(std::string_view name)
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f || c == ';' || c == ',' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

// The name a cookie carries for a request's user (the C string it is there): cut at 1,023
// bytes, only when every byte of it can stand unquoted.
void check_cookie_name(std::string_view found)
{
    const std::string user(found);
    const std::string name = std::string(user.c_str()).substr(0, 1023);
    const std::optional<std::string_view> carried = movari::user_cookie_name(user.c_str());
    if (!carried_unquoted(name)) {
        fuzz::check(!carried, "no cookie for a name a cookie cannot carry");
        return;
    }
    fuzz::check(carried && *carried == name, "the cookie names the user, cut at 1,023 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view cookies(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string_view> found = movari::find_user_cookie(cookies);
    const std::optional<std::string_view> expected = reference_find(cookies);
    fuzz::check(found.has_value() == expected.has_value(),
                "a name exactly when the header has lmuser=");
    if (!found) {
        return 0;
    }
    fuzz::check(found->data() == expected->data() && found->size() == expected->size(),
                "the name from the first lmuser= to the next semicolon");

    check_cookie_name(*found);
    return 0;
}
