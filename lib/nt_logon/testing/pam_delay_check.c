/*
 * A test PAM module for pam_wrapper: asks for a delay after a failed attempt, as pam_unix
 * does, and refuses the logon unless the application takes the delay itself (a
 * PAM_FAIL_DELAY function), so that a library that would sleep on a wrong password cannot
 * log anyone on. With the argument rhost=ADDRESS it also refuses unless the application
 * named that client (PAM_RHOST), as pam_faillock and pam_access need it to.
 */
#include <security/_pam_types.h>
#include <security/pam_modules.h>
#include <stddef.h>
#include <string.h>

int pam_sm_authenticate(pam_handle_t *handle, int flags, int argc, const char **argv);
int pam_sm_setcred(pam_handle_t *handle, int flags, int argc, const char **argv);

int pam_sm_authenticate(pam_handle_t *handle, int flags, int argc, const char **argv)
{
    const void *delay = NULL;
    const void *rhost = NULL;
    int i;
    (void)flags;
    pam_fail_delay(handle, 2000000);
    if (pam_get_item(handle, PAM_FAIL_DELAY, &delay) != PAM_SUCCESS || delay == NULL) {
        return PAM_AUTH_ERR;
    }
    for (i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "rhost=", 6) == 0) {
            if (pam_get_item(handle, PAM_RHOST, &rhost) != PAM_SUCCESS || rhost == NULL ||
                strcmp((const char *)rhost, argv[i] + 6) != 0) {
                return PAM_AUTH_ERR;
            }
        }
    }
    return PAM_IGNORE;
}

int pam_sm_setcred(pam_handle_t *handle, int flags, int argc, const char **argv)
{
    (void)handle;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_IGNORE;
}
