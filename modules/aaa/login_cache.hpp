// The login cache: for 60 seconds after a Windows logon accepted a user name and password,
// the same pair is let in without a new logon. One fixed table for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apr_pools.h"

namespace movari {

constexpr int login_cache_entries = 100;
constexpr std::size_t login_cache_name_room = 256;  // 255 bytes and the terminator
constexpr int login_cache_lifetime = 60;            // seconds an entry serves after the logon

// The account name of the first live entry for this user and password, copied into pool;
// null when there is none or password is null. now: seconds since 1970 (UTC).
char *login_cache_lookup(const char *user, const char *password, std::int64_t now,
                         apr_pool_t *pool);

// Remembers a successful logon until now + 60 in the first expired entry. Nothing is
// stored when every entry is live or a name does not fit; that is not an error.
void login_cache_insert(const char *user, const char *password, const char *account,
                        std::int64_t now);

}  // namespace movari
