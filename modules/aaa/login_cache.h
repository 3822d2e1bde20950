/* The login cache: for 60 seconds after a Windows logon accepted a user name and password,
 * the same pair is let in without a new logon. One fixed table for the whole process. */
#ifndef MOVARI_LOGIN_CACHE_H
#define MOVARI_LOGIN_CACHE_H

#include <stdint.h>

#include "apr_pools.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LOGIN_CACHE_ENTRIES 100
#define LOGIN_CACHE_NAME_ROOM 256 /* 255 bytes and the terminator */
#define LOGIN_CACHE_LIFETIME 60   /* seconds an entry serves after the logon */

/* The account name of the first live entry for this user and password, copied into pool;
 * null when there is none or password is null. now: seconds since 1970 (UTC). */
char *login_cache_lookup(const char *user, const char *password, int64_t now, apr_pool_t *pool);

/* Remembers a successful logon until now + 60 in the first expired entry. Nothing is
 * stored when every entry is live or a name does not fit; that is not an error. */
void login_cache_insert(const char *user, const char *password, const char *account, int64_t now);

#ifdef __cplusplus
}
#endif

#endif
