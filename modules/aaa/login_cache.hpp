// The login cache: for 60 seconds after a Windows logon accepted a user name and password,
// the same pair from the same client address is let in without a new logon. One fixed table
// for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apr_pools.h"

namespace movari {

constexpr int login_cache_entries = 100;
constexpr std::size_t login_cache_name_room = 256;   // 255 bytes and the terminator
constexpr std::size_t login_cache_client_room = 64;  // a client's address and the terminator
constexpr int login_cache_lifetime = 60;             // seconds an entry serves after the logon

// The account name of the first live entry for this user, password and client address
// (null: none), copied into pool; null when there is none or password is null. A logon's
// rules may depend on the client (pam_access, pam_faillock): another client logs on anew.
// now: seconds since 1970 (UTC).
char *login_cache_lookup(const char *user, const char *password, const char *client,
                         std::int64_t now, apr_pool_t *pool);

// Remembers a successful logon from client until now + 60 in the first expired entry, with
// the account as the logon named it. Nothing is stored when every entry is live or a name
// or the address does not fit; that is not an error.
void login_cache_insert(const char *user, const char *password, const char *client,
                        const char *account, std::int64_t now);

}  // namespace movari
