/*
 * A test PAM module for pam_wrapper: asks for a delay after a failed attempt, as pam_unix
 * does, and refuses the logon unless the application takes the delay itself (a
 * PAM_FAIL_DELAY function), so that a library that would sleep on a wrong password cannot
 * log anyone on.
 */
#include <security/_pam_types.h>
#include <security/pam_modules.h>
#include <stddef.h>

int pam_sm_authenticate(pam_handle_t *handle, int flags, int argc, const char **argv);
int pam_sm_setcred(pam_handle_t *handle, int flags, int argc, const char **argv);

int pam_sm_authenticate(pam_handle_t *handle, int flags, int argc, const char **argv)
{
    const void *delay = NULL;
    (void)flags;
    (void)argc;
    (void)argv;
    pam_fail_delay(handle, 2000000);
    if (pam_get_item(handle, PAM_FAIL_DELAY, &delay) != PAM_SUCCESS || delay == NULL) {
        return PAM_AUTH_ERR;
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
