/*
 * A test NSS module for nss_wrapper (NSS_WRAPPER_MODULE_SO_PATH, prefix
 * "movari_assume_domain"): answers a bare name with the account "DOMAIN\name" of the passwd
 * file in MOVARI_NSS_PASSWD, DOMAIN being MOVARI_NSS_ASSUME_DOMAIN, as winbind on a domain
 * controller takes a bare name for its own domain's account. Names with a domain, and
 * those the file lacks, it does not know.
 */
#include <errno.h>
#include <nss.h>
#include <pwd.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum nss_status _nss_movari_assume_domain_getpwnam_r(const char *name, struct passwd *entry,
                                                     char *buffer, size_t length, int *error);

enum nss_status _nss_movari_assume_domain_getpwnam_r(const char *name, struct passwd *entry,
                                                     char *buffer, size_t length, int *error)
{
    const char *domain = getenv("MOVARI_NSS_ASSUME_DOMAIN");
    const char *path = getenv("MOVARI_NSS_PASSWD");
    if (domain == NULL || path == NULL || strchr(name, '\\') != NULL) {
        return NSS_STATUS_NOTFOUND;
    }
    const size_t domain_length = strlen(domain);
    FILE *file = fopen(path, "re");
    if (file == NULL) {
        *error = errno;
        return NSS_STATUS_UNAVAIL;
    }
    enum nss_status status = NSS_STATUS_NOTFOUND;
    struct passwd *found = NULL;
    int read;
    while ((read = fgetpwent_r(file, entry, buffer, length, &found)) == 0) {
        const char *n = found->pw_name;
        if (strncmp(n, domain, domain_length) == 0 && n[domain_length] == '\\' &&
            strcmp(n + domain_length + 1, name) == 0) {
            status = NSS_STATUS_SUCCESS;
            break;
        }
    }
    if (read == ERANGE) {
        *error = ERANGE;
        status = NSS_STATUS_TRYAGAIN;
    }
    fclose(file);
    return status;
}
