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
constexpr std::size_t login_cache_path_room = 256;   // a user file's path and the terminator
constexpr int login_cache_lifetime = 60;             // seconds an entry serves after the logon

// The account name of the first live entry for this user, password and client address
// (null: none), copied into pool; null when there is none or password is null. A logon's
// rules may depend on the client (pam_access, pam_faillock): another client logs on anew.
// now: seconds since 1970 (UTC). When the entry's logon was spelled for user_file (see
// login_cache_insert), spelling (when given) receives a copy of that spelling; else null,
// and the caller spells the account for its own user file.
char *login_cache_lookup(const char *user, const char *password, const char *client,
                         std::int64_t now, apr_pool_t *pool, const char *user_file = nullptr,
                         char **spelling = nullptr);

// What the logon's location made of the account: its user file (null: none) and the
// account in that file's spelling, kept so that hits there need not read the file again.
struct file_spelling {
    const char *user_file = nullptr;
    const char *spelling = nullptr;
};

// Remembers a successful logon from client until now + 60 in the first expired entry, with
// the account as the logon named it and, when it fits, its spelling for the logon's user
// file. Nothing is stored when every entry is live or a name or the address does not fit;
// that is not an error.
void login_cache_insert(const char *user, const char *password, const char *client,
                        const char *account, std::int64_t now, const file_spelling &spelled = {});

}  // namespace movari
