/* The module's account files: the user password file, the group file and the
 * public-access file. Each is read anew on every call; nothing read from them is kept. */
#ifndef MOVARI_ACCOUNT_FILES_H
#define MOVARI_ACCOUNT_FILES_H

#include "httpd.h"
#include "apr_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The groups whose lines in the group file at path list user (byte for byte): a table in
 * pool keyed by group name (keys compare without regard to letter case), value "in".
 * Empty when the file lists the user nowhere; null when the file cannot be opened. */
apr_table_t *load_user_groups(apr_pool_t *pool, const char *user, const char *path);

/* The stored hash of the first line of the user file whose name is user exactly (empty
 * when that line has none); null when no line names the user or the file cannot be
 * opened (which is logged). */
char *user_file_lookup_hash(request_rec *r, const char *user, const char *path);

/* When a line of the user file names name without regard to ASCII letter case, rewrites
 * name in place into the file's spelling and returns it; else null, name unchanged. */
char *user_file_canonical_name(request_rec *r, char *name, const char *path);

/* 1 when the request's user may enter without a password, by the public-access file;
 * never for the administrator account. */
int user_is_public(request_rec *r);

#ifdef __cplusplus
}
#endif

#endif
