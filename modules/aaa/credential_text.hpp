// The text of an authorization header: its scheme word, and the name and secret of Basic
// and MLSO credentials. Pure functions of the header's bytes (APR only), so that they can be
// tested and fuzzed without a server; credentials.cpp reads the request with them.
#pragma once

#include <string_view>

#include "apr_pools.h"

namespace movari {

// A header value cut after its first word, the scheme: the word runs to the first space
// (or the end), and the credentials start after the spaces and tabs that follow it.
struct authorization_value {
    std::string_view scheme;
    const char *credentials;
};

authorization_value split_authorization(const char *value);

// A user name and the secret that goes with it, both zero-terminated in the pool.
struct credential_text {
    char *user;
    const char *secret;  // the Basic password, or the MLSO token digest
};

// Basic: the Base64 of "name:password". The name ends at the first colon of the decoded
// text; the password is all the rest, colons included (empty without a colon). False when
// the decoded text holds a NUL byte: every C string use would see a shorter, other name.
bool read_basic_text(apr_pool_t *pool, const char *encoded, credential_text &out);

// MLSO: the Base64 of the name up to the first colon, then the digest as it stands (empty
// without a colon). False when the decoded name holds a NUL byte.
bool read_mlso_text(apr_pool_t *pool, const char *text, credential_text &out);

}  // namespace movari
