/*
 * A test NSS module for nss_wrapper (NSS_WRAPPER_MODULE_SO_PATH, prefix "movari_refuse"):
 * the password database refuses the names listed, one per line, in MOVARI_NSS_REFUSE ("*"
 * for every name) as an account service refuses a caller without rights (EACCES), and
 * knows no other name, so that nss_wrapper answers those from its files.
 */
#include <errno.h>
#include <nss.h>
#include <pwd.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

enum nss_status _nss_movari_refuse_getpwnam_r(const char *name, struct passwd *entry, char *buffer,
                                              size_t length, int *error);

static int refused(const char *name)
{
    const char *list = getenv("MOVARI_NSS_REFUSE");
    const size_t length = strlen(name);
    while (list != NULL && *list != 0) {
        const char *end = strchr(list, '\n');
        const size_t item = end != NULL ? (size_t)(end - list) : strlen(list);
        if ((item == 1 && list[0] == '*') || (item == length && strncmp(list, name, length) == 0)) {
            return 1;
        }
        list = end != NULL ? end + 1 : NULL;
    }
    return 0;
}

enum nss_status _nss_movari_refuse_getpwnam_r(const char *name, struct passwd *entry, char *buffer,
                                              size_t length, int *error)
{
    (void)entry;
    (void)buffer;
    (void)length;
    if (refused(name)) {
        *error = EACCES;
        return NSS_STATUS_UNAVAIL;
    }
    return NSS_STATUS_NOTFOUND;
}
