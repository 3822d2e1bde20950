// The text of an authorization header (see credential_text.hpp).
#include "credential_text.hpp"

#include <cstring>

#include "apr_base64.h"
#include "apr_strings.h"

namespace {

// Base64-decoded into the pool; null when the decoded text holds a NUL byte.
char *decode(apr_pool_t *pool, const char *encoded)
{
    // The extra byte leaves room for the terminator written below at decoded[length], whatever the
    // decoder itself appends.
    char *decoded = static_cast<char *>(
        apr_palloc(pool, static_cast<apr_size_t>(apr_base64_decode_len(encoded)) + 1));
    const int length = apr_base64_decode(decoded, encoded);
    decoded[length] = '\0';
    // strlen stops at the first NUL, so a result shorter than the decoded length means one lies
    // inside the text.
    if (std::strlen(decoded) != static_cast<std::size_t>(length)) {
        return nullptr;
    }
    return decoded;
}

}  // namespace

movari::authorization_value movari::split_authorization(const char *value)
{
    // Only a space ends the scheme: "Basic \tabc" gives "Basic" and "abc", but "Basic\tabc" is all
    // scheme, with empty credentials.
    const char *end = std::strchr(value, ' ');
    if (end == nullptr) {
        end = value + std::strlen(value);
    }
    const char *rest = end;
    while (*rest == ' ' || *rest == '\t') {
        ++rest;
    }
    return {std::string_view(value, static_cast<std::size_t>(end - value)), rest};
}

bool movari::read_basic_text(apr_pool_t *pool, const char *encoded, credential_text &out)
{
    char *decoded = decode(pool, encoded);
    if (decoded == nullptr) {
        return false;
    }
    // The decoded text is the pool's: the colon becomes the name's end.
    char *colon = std::strchr(decoded, ':');
    out.user = decoded;
    if (colon == nullptr) {
        // Points at the terminator, so the secret is an empty string and not null.
        out.secret = decoded + std::strlen(decoded);
    } else {
        *colon = '\0';
        out.secret = colon + 1;
    }
    return true;
}

bool movari::read_mlso_text(apr_pool_t *pool, const char *text, credential_text &out)
{
    // The colon is sought before decoding, as the Base64 alphabet has none; only the name part is
    // decoded.
    const char *colon = std::strchr(text, ':');
    const char *encoded_name =
        colon == nullptr ? text : apr_pstrmemdup(pool, text, static_cast<apr_size_t>(colon - text));
    char *name = decode(pool, encoded_name);
    if (name == nullptr) {
        return false;
    }
    out.user = name;
    // The digest is not copied: it points into text and lives only as long as text does.
    out.secret = colon == nullptr ? text + std::strlen(text) : colon + 1;
    return true;
}
