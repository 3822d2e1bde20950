/*
 * User lookups: whether a name names an account (this computer's, or a domain's through
 * its domain controller), with a process-wide cache of the last user found, and a search
 * of this computer's accounts by full name.
 *
 * Each answers a record that the caller owns and releases with nt_free, or NULL.
 * Callable from C and C++, from any thread, never throws.
 */
#ifndef NT_USER_INFO_H
#define NT_USER_INFO_H

#include "nt_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NT_NAME_UNITS 256 /* name and full name: 255 characters and a terminator */
#define NT_HOME_DIR_UNITS 1024

/* A user, wide. name is the name as it was asked (with its domain, when it had one). */
typedef struct nt_user_w {
    char16_t name[NT_NAME_UNITS];
    uint32_t user_id;
    uint32_t primary_group_id;
    char16_t home_dir[NT_HOME_DIR_UNITS]; /* "X:" and the directory when a drive is set */
    char16_t full_name[NT_NAME_UNITS];
} nt_user_w;

/* The same in the system's narrow character set (the ANSI code page on Windows, UTF-8 on
 * Linux). */
typedef struct nt_user {
    char name[NT_NAME_UNITS];
    uint32_t user_id;
    uint32_t primary_group_id;
    char home_dir[NT_HOME_DIR_UNITS];
    char full_name[NT_NAME_UNITS];
} nt_user;

/*
 * Looks name up: DOMAIN\user on that domain's controller, a bare name on this computer and
 * then, when it does not know the user, on a controller of the primary domain. The first
 * refusal for lack of rights in the process writes one message to the event log.
 * Names longer than 255 characters are refused (NULL) without a lookup.
 */
nt_user_w *nt_user_info_w(const char16_t *name) NT_NOEXCEPT;
nt_user *nt_user_info(const char *name) NT_NOEXCEPT;

/*
 * The first account of this computer whose full name equals text, ignoring the letter case
 * of A to Z, looked up by its account name; NULL when none matches or that lookup fails.
 * Full names and texts longer than 20 bytes, and the empty text, match nothing.
 */
nt_user *nt_find_user_by_full_name(const char *text) NT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NT_USER_INFO_H */
