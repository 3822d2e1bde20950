// libFuzzer target for the lmuser cookie: the scan of a "Cookie" header value (the whole
// input), and the "Set-Cookie" header written for the name it finds. Oracles: the rule
// restated as a loop over the bytes, and the set of bytes an unquoted cookie may carry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_pool.hpp"
#include "user_cookie.hpp"

#include "apr_tables.h"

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

// The cookie written for a request's user: the name (as the C string it is there) cut at
// 1,023 bytes, only when every byte of it can stand unquoted.
void check_set_cookie(apr_pool_t *pool, std::string_view found)
{
    const std::string user(found);
    request_rec r{};
    r.pool = pool;
    r.headers_out = apr_table_make(pool, 2);
    r.notes = apr_table_make(pool, 2);
    r.user = const_cast<char *>(user.c_str());
    movari::set_user_cookie(&r);

    const std::string name = std::string(user.c_str()).substr(0, 1023);
    const apr_array_header_t *headers = apr_table_elts(r.headers_out);
    const char *note = apr_table_get(r.notes, "cookie");
    if (!carried_unquoted(name)) {
        fuzz::check(headers->nelts == 0 && note == nullptr,
                    "no cookie and no note for a name a cookie cannot carry");
        return;
    }
    const auto *entries = reinterpret_cast<const apr_table_entry_t *>(headers->elts);
    fuzz::check(headers->nelts == 1 && std::strcmp(entries[0].key, "Set-Cookie") == 0,
                "one Set-Cookie header");
    fuzz::check(entries[0].val == "lmuser=" + name + "; path=/",
                "the cookie names the user, cut at 1,023 bytes");
    fuzz::check(note != nullptr && note == name, "the note holds the same name");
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

    fuzz::input_pool pool;
    check_set_cookie(pool.get(), *found);
    return 0;
}
