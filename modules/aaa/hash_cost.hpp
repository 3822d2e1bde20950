// What checking a password against a user-file hash costs, and a stand-in for the costliest
// hash of a file: a name the file does not hold is checked against the stand-in, so that
// its refusal takes as long as a wrong password of a name the file holds, and the time of a
// refusal does not tell who the file holds.
#pragma once

#include <cstddef>
#include <string_view>

#include "apr_pools.h"

namespace movari {

// Roughly the microseconds that apr_password_validate takes for hash on a current server
// CPU (measured for bcrypt, SHA-256/512 crypt, MD5, SHA-1 and DES crypt): only the order
// matters. A crypt kind it does not weigh ("$y$...", yescrypt; "$7$...", scrypt) counts as
// costlier than all of these; the empty hash, which is never checked, costs nothing.
double hash_check_cost(std::string_view hash);

// Hashes longer than this are of no kind that costs anything to check; they are not kept.
constexpr std::size_t stand_in_room = 256;

// The costliest of the hashes shown to it (the first of equal ones). Fixed room, no
// allocation: a file's reader shows it every line.
struct costliest_hash {
    double cost = 0;
    std::size_t setting = 0;  // its leading bytes that fix a hash's kind and cost; 0: none
    char hash[stand_in_room] = {};
};

// Shows it the hash at hash, which ends at a colon or the terminator. Most files hold one
// kind at one cost: a hash that begins with the costliest one's setting costs only that
// comparison.
void consider_hash(costliest_hash &costliest, const char *hash);

// A hash of the same kind and cost as the costliest one that no password matches: a copy
// with its last character replaced by another of the hash alphabet ("." or "/"), which the
// crypt functions take as well formed. Null when no hash was shown.
char *stand_in_hash(apr_pool_t *pool, const costliest_hash &costliest);

}  // namespace movari
