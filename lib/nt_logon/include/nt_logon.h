/*
 * Windows logon for the authentication module: checks a user name and password against
 * this computer's accounts and the domains, and gives back the account name under which
 * the platform knows the user. On Linux the same logic runs over PAM and NSS (README.md).
 *
 * Callable from C and C++, from any thread, never throws. Takes no lock of its own and
 * must not be called while holding the module-wide lock.
 */
#ifndef NT_LOGON_H
#define NT_LOGON_H

#include "nt_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one result other than 0. */
#define NT_LOGON_FAILURE (-5023)

/* Room for a resolved account name: 255 wide characters, 511 narrow bytes, and a terminator. */
#define NT_ACCOUNT_UNITS 256
#define NT_ACCOUNT_BYTES 512

/*
 * Logs user on with password (narrow text; "" for none). A bare name is tried against this
 * computer's accounts and then, unless the domain search is off, against the computer's
 * domain; DOMAIN\user gets one attempt against DOMAIN; the full name of a local account
 * stands for that account. Returns 0 or NT_LOGON_FAILURE. When account is not NULL it
 * receives, in both cases, a new copy of the name (after success the account's own name,
 * as the platform names the account it logged on whatever spelling was given: the bare
 * name for this computer's accounts, DOMAIN\name for a domain's; the name tried after
 * failure), to be released with nt_free. Names or passwords that do not convert into 2,047
 * wide characters fail, and so, before any lookup, do names whose user name or domain
 * begins or ends with white space.
 */
int nt_logon_user(const char *user, const char *password, char **account) NT_NOEXCEPT;

/*
 * nt_logon_user, and when refusal is not NULL, why the platform refused: kind
 * NT_REFUSAL_NONE after success or when no attempt reached the platform; after two
 * attempts, the first reason other than a wrong password, else the last answer.
 */
int nt_logon_user_refusal(const char *user, const char *password, char **account,
                          nt_logon_refusal *refusal) NT_NOEXCEPT;

/*
 * nt_logon_user_refusal on behalf of a client (its network address; NULL or "" for none),
 * for platforms whose logon modules can use it: on Linux it is PAM_RHOST, so that
 * pam_faillock, pam_access and fail2ban see who tried. Windows' network logon takes none.
 */
int nt_logon_user_from(const char *user, const char *password, const char *client, char **account,
                       nt_logon_refusal *refusal) NT_NOEXCEPT;

/* What a kind of refusal means, in a few words ("account expired, disabled or locked"). */
const char *nt_refusal_kind_text(nt_refusal_kind kind) NT_NOEXCEPT;

/* The kind of refusal a Windows logon error (GetLastError after LogonUserW) stands for. */
nt_refusal_kind nt_refusal_of_windows_error(uint32_t code) NT_NOEXCEPT;

/*
 * 1 when the account names a and b (narrow text, as nt_logon_user answers them) name the
 * same account by the platform's rule, else 0: on Windows when they are equal without
 * regard to letter case; on Linux when the password database knows both and gives them
 * one uid (so "grace" and "GRACE" are two accounts unless it says otherwise). NULL, the
 * empty name and names that do not convert are no account. Takes no lock.
 */
int nt_same_account(const char *a, const char *b) NT_NOEXCEPT;

/* Releases a name or record that this library handed out; NULL is ignored. */
void nt_free(void *block) NT_NOEXCEPT;

/* Turns the second attempt in the computer's domain off for the rest of the process. */
void nt_logon_set_no_domain_search(void) NT_NOEXCEPT;

typedef void *nt_logon_token;

/*
 * The attempts of nt_logon_user on wide text: 0 with a token (to be closed with
 * nt_logon_close) and the resolved account name in account, or NT_LOGON_FAILURE.
 */
int nt_logon_w(const char16_t *user, const char16_t *password, nt_logon_token *token,
               char16_t account[NT_ACCOUNT_UNITS]) NT_NOEXCEPT;

/* nt_logon_w, and why the platform refused (as nt_logon_user_refusal; refusal may be NULL). */
int nt_logon_w_refusal(const char16_t *user, const char16_t *password, nt_logon_token *token,
                       char16_t account[NT_ACCOUNT_UNITS], nt_logon_refusal *refusal) NT_NOEXCEPT;

void nt_logon_close(nt_logon_token token) NT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NT_LOGON_H */
