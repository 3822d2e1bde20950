// libFuzzer target for the authorization header's text: the scheme word, then the Basic and
// the MLSO reading of what follows it (both, whatever the word, so that every input reaches
// both readers). The input, up to any NUL byte, is the header value: the server hands the
// module zero-terminated values. Oracle: a Base64 decoder written here from the rule APR
// follows (the leading run of alphabet characters, four at a time; a last run of 2 or 3
// gives 1 or 2 bytes, a single one nothing), the split at the first colon, and for
// canonical Base64 the round trip through APR's encoder.
//
// What the readers themselves guarantee is only the absence of NUL bytes: a name with a
// control character is read as it came, and the hook refuses it afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "credential_text.hpp"
#include "fuzz_pool.hpp"

#include "apr_base64.h"

namespace {

int alphabet_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

std::string reference_decode(std::string_view text)
{
    std::size_t run = 0;
    while (run < text.size() && alphabet_value(static_cast<unsigned char>(text[run])) >= 0) {
        ++run;
    }
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < run; ++i) {
        bits = (bits << 6) |
               static_cast<std::uint32_t>(alphabet_value(static_cast<unsigned char>(text[i])));
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return out;
}

// Only alphabet characters, a multiple of four of them with at most two "=" at the end,
// and no bits set beyond the last byte: the one text that encodes its bytes.
bool canonical_base64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::size_t digits = text.size() - padding;
    for (std::size_t i = 0; i < digits; ++i) {
        if (alphabet_value(static_cast<unsigned char>(text[i])) < 0) {
            return false;
        }
    }
    if (padding == 0) {
        return true;
    }
    const int last = alphabet_value(static_cast<unsigned char>(text[digits - 1]));
    return (last & (padding == 2 ? 0x0f : 0x03)) == 0;
}

std::string encode(const std::string &bytes, apr_pool_t *pool)
{
    char *out = static_cast<char *>(apr_palloc(
        pool, static_cast<apr_size_t>(apr_base64_encode_len(static_cast<int>(bytes.size())))));
    const int length = apr_base64_encode(out, bytes.data(), static_cast<int>(bytes.size()));
    return std::string(
        out, static_cast<std::size_t>(length > 0 ? length - 1 : 0));  // the count includes the NUL
}

void check_basic(apr_pool_t *pool, const char *text)
{
    const std::string decoded = reference_decode(text);
    movari::credential_text out{};
    const bool read = movari::read_basic_text(pool, text, out);
    if (decoded.find('\0') != std::string::npos) {
        fuzz::check(!read, "Basic: decoded text holding a NUL byte is refused");
        return;
    }
    fuzz::check(read, "Basic: decoded text without a NUL byte is read");
    const std::size_t colon = decoded.find(':');
    const std::string user = decoded.substr(0, colon);
    const std::string password = colon == std::string::npos ? "" : decoded.substr(colon + 1);
    fuzz::check(out.user != nullptr && out.secret != nullptr, "Basic: both parts are set");
    fuzz::check(user == out.user, "Basic: the name is the decoded text up to the first colon");
    fuzz::check(password == out.secret, "Basic: the password is all the rest");
    if (canonical_base64(text)) {
        const std::string joined = colon == std::string::npos
                                       ? std::string(out.user)
                                       : std::string(out.user) + ":" + out.secret;
        fuzz::check(encode(joined, pool) == text,
                    "Basic: canonical Base64 comes back from name and password");
    }
}

void check_mlso(apr_pool_t *pool, const char *text)
{
    const std::string_view whole(text);
    const std::size_t colon = whole.find(':');
    const std::string_view encoded = whole.substr(0, colon);
    const std::string name = reference_decode(encoded);
    movari::credential_text out{};
    const bool read = movari::read_mlso_text(pool, text, out);
    if (name.find('\0') != std::string::npos) {
        fuzz::check(!read, "MLSO: a decoded name holding a NUL byte is refused");
        return;
    }
    fuzz::check(read, "MLSO: a name without a NUL byte is read");
    fuzz::check(out.user != nullptr && name == out.user,
                "MLSO: the name is the decoded text before the colon");
    const std::string_view digest =
        colon == std::string_view::npos ? std::string_view() : whole.substr(colon + 1);
    fuzz::check(out.secret != nullptr && digest == out.secret,
                "MLSO: the digest is the text after the colon, as it stands");
    if (canonical_base64(encoded)) {
        fuzz::check(encode(name, pool) == encoded,
                    "MLSO: canonical Base64 comes back from the name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char *>(data),
                            strnlen(reinterpret_cast<const char *>(data), size));
    fuzz::input_pool pool;

    const movari::authorization_value parts = movari::split_authorization(value.c_str());
    std::size_t space = 0;
    while (space < value.size() && value[space] != ' ') {
        ++space;
    }
    std::size_t rest = space;
    while (rest < value.size() && (value[rest] == ' ' || value[rest] == '\t')) {
        ++rest;
    }
    fuzz::check(parts.scheme.data() == value.c_str() && parts.scheme.size() == space,
                "the scheme runs to the first space");
    fuzz::check(parts.credentials == value.c_str() + rest,
                "the credentials start after the spaces and tabs");

    check_basic(pool.get(), parts.credentials);
    check_mlso(pool.get(), parts.credentials);
    return 0;
}
