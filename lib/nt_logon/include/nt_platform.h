/*
 * The platform operations of the Windows account library: the few advapi32, netapi32 and
 * kernel32 calls its logic is written against, as a table of functions of their own, so
 * that the logic builds and runs without Windows. The build picks the system's table
 * (Windows: the real calls; Linux: PAM and NSS, see README.md); tests put in a fake.
 *
 * Wide text is UTF-16. The blocks are laid out as Windows lays out its own, so that the
 * Windows table hands them through unchanged; the logic reads only the fields named below,
 * and releases every block and name only through NetApiBufferFree of the same table.
 */
#ifndef NT_PLATFORM_H
#define NT_PLATFORM_H

#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h> /* char16_t; in C++ it is a built-in type */
#endif

#ifdef __cplusplus
#define NT_NOEXCEPT noexcept
extern "C" {
#else
#define NT_NOEXCEPT
#endif

typedef uint32_t nt_status;

/* The statuses the logic tells apart; any other is a failure like any other. */
#define NT_STATUS_SUCCESS 0u           /* NERR_Success */
#define NT_STATUS_ACCESS_DENIED 5u     /* ERROR_ACCESS_DENIED */
#define NT_STATUS_MORE_DATA 234u       /* ERROR_MORE_DATA: more entries follow */
#define NT_STATUS_LOGON_FAILURE 1326u  /* ERROR_LOGON_FAILURE */
#define NT_STATUS_USER_NOT_FOUND 2221u /* NERR_UserNotFound */
/* What the operations answer when the system knows no domain controller (NERR_DCNotFound). */
#define NT_STATUS_DC_NOT_FOUND 2453u

#define NT_CP_ACP 0u                          /* the system's narrow character set */
#define NT_LOGON32_LOGON_NETWORK_CLEARTEXT 8u /* logon type */
#define NT_LOGON32_PROVIDER_DEFAULT 0u        /* logon provider */
#define NT_FILTER_ALL_ACCOUNTS 0u             /* NetUserEnum's filter as the logic passes it */

/* WKSTA_INFO_100 (level 100). Read: wki100_langroup, the computer's domain or workgroup. */
typedef struct nt_wksta_info_100 {
    uint32_t wki100_platform_id;
    char16_t *wki100_computername;
    char16_t *wki100_langroup;
    uint32_t wki100_ver_major;
    uint32_t wki100_ver_minor;
} nt_wksta_info_100;

/* USER_INFO_3 (level 3). Read: usri3_user_id, usri3_primary_group_id, usri3_home_dir,
 * usri3_home_dir_drive and usri3_full_name; each text may be absent (NULL). */
typedef struct nt_user_info_3 {
    char16_t *usri3_name;
    char16_t *usri3_password;
    uint32_t usri3_password_age;
    uint32_t usri3_priv;
    char16_t *usri3_home_dir;
    char16_t *usri3_comment;
    uint32_t usri3_flags;
    char16_t *usri3_script_path;
    uint32_t usri3_auth_flags;
    char16_t *usri3_full_name;
    char16_t *usri3_usr_comment;
    char16_t *usri3_parms;
    char16_t *usri3_workstations;
    uint32_t usri3_last_logon;
    uint32_t usri3_last_logoff;
    uint32_t usri3_acct_expires;
    uint32_t usri3_max_storage;
    uint32_t usri3_units_per_week;
    uint8_t *usri3_logon_hours;
    uint32_t usri3_bad_pw_count;
    uint32_t usri3_num_logons;
    char16_t *usri3_logon_server;
    uint32_t usri3_country_code;
    uint32_t usri3_code_page;
    uint32_t usri3_user_id;
    uint32_t usri3_primary_group_id;
    char16_t *usri3_profile;
    char16_t *usri3_home_dir_drive;
    uint32_t usri3_password_expired;
} nt_user_info_3;

/* USER_INFO_10 (level 10), one entry of NetUserEnum. Read: usri10_name, usri10_full_name. */
typedef struct nt_user_info_10 {
    char16_t *usri10_name;
    char16_t *usri10_comment;
    char16_t *usri10_usr_comment;
    char16_t *usri10_full_name;
} nt_user_info_10;

/* Why the platform refused a logon. A wrong name or password is nothing for the
 * administrator; every other kind is a fault of the set-up or of the account. */
typedef enum nt_refusal_kind {
    NT_REFUSAL_NONE = 0,         /* accepted, or the platform was not asked */
    NT_REFUSAL_WRONG_PASSWORD,   /* wrong name or password */
    NT_REFUSAL_SERVICE,          /* logon service or module missing, or no logon servers */
    NT_REFUSAL_INFO_UNAVAILABLE, /* authentication information unavailable */
    NT_REFUSAL_ACCOUNT_DISABLED, /* account expired, disabled or locked */
    NT_REFUSAL_PASSWORD_CHANGE,  /* a new password is required */
    NT_REFUSAL_PASSWORD_EXPIRED, /* the password has expired */
    NT_REFUSAL_OTHER             /* any other refusal */
} nt_refusal_kind;

#define NT_REFUSAL_TEXT_BYTES 256
#define NT_REFUSAL_SERVICE_BYTES 64

/* The platform's answer to one refused logon: its kind, the platform's own code (Windows:
 * GetLastError; Linux: the PAM status) and text, and the PAM service ("" on Windows). */
typedef struct nt_logon_refusal {
    nt_refusal_kind kind;
    uint32_t code;
    char text[NT_REFUSAL_TEXT_BYTES];
    char service[NT_REFUSAL_SERVICE_BYTES];
} nt_logon_refusal;

/* The operations: Windows' own calls with their contracts (a NULL server is this computer),
 * SameAccountW, the platform's rule for when two names are one account, and
 * AccountOfLogonW, its name for the account a logon logged on. */
typedef struct nt_platform {
    nt_status (*NetWkstaGetInfo)(const char16_t *server, uint32_t level, void **block);
    nt_status (*NetGetAnyDCName)(const char16_t *server, const char16_t *domain, char16_t **name);
    nt_status (*NetGetDCName)(const char16_t *server, const char16_t *domain, char16_t **name);
    nt_status (*NetUserGetInfo)(const char16_t *server, const char16_t *user, uint32_t level,
                                void **block);
    /* Entries from *resume_handle on, about preferred_bytes of them; 234 when more follow. */
    nt_status (*NetUserEnum)(const char16_t *server, uint32_t level, uint32_t filter, void **block,
                             uint32_t preferred_bytes, uint32_t *entries_read,
                             uint32_t *total_entries, uint32_t *resume_handle);
    nt_status (*NetApiBufferFree)(void *block);
    /* Non-zero, and a token in *token, when the account accepts the password; after a
     * refusal *refusal (never NULL) says why, as GetLastError would on Windows. client is
     * the address of the client the logon is made for (NULL: none): Linux hands it to PAM
     * as PAM_RHOST; Windows' network logon has no room for it and ignores it. */
    int (*LogonUserW)(const char16_t *user, const char16_t *domain, const char16_t *password,
                      uint32_t logon_type, uint32_t provider, const char *client, void **token,
                      nt_logon_refusal *refusal);
    int (*CloseHandle)(void *token);
    /* Units written (the terminator included when bytes is -1), 0 on failure or no room. */
    int (*MultiByteToWideChar)(uint32_t code_page, uint32_t flags, const char *text, int bytes,
                               char16_t *wide, int units);
    /* Bytes written (likewise); *used_default, when asked, tells whether a character had no
     * narrow form and was replaced. */
    int (*WideCharToMultiByte)(uint32_t code_page, uint32_t flags, const char16_t *wide, int units,
                               char *text, int bytes, const char *default_char, int *used_default);
    /* Not one Windows call but the platform's rule: non-zero when the two account names
     * (a bare name or DOMAIN\name, as the logon answers them) name the same account.
     * Windows: the names are equal without regard to letter case. Linux: the password
     * database knows both and gives them the same uid. */
    int (*SameAccountW)(const char16_t *a, const char16_t *b);
    /* Not one Windows call either: the account that a logon logged on (token, as LogonUserW
     * handed it out for user in domain), named as the platform spells it: the bare name for
     * this computer's own accounts, DOMAIN\name otherwise; into account (room for units
     * wide characters, the terminator included). Non-zero on success; after a failure
     * *refusal (never NULL) says why. Windows: the token's user (GetTokenInformation,
     * LookupAccountSidW). Linux: the password database's name for the uid of the name that
     * PAM accepted. */
    int (*AccountOfLogonW)(void *token, const char16_t *user, const char16_t *domain,
                           char16_t *account, uint32_t units, nt_logon_refusal *refusal);
} nt_platform;

/* The table this build was made with. */
const nt_platform *nt_system_platform(void) NT_NOEXCEPT;

/* For tests: makes the library use platform (NULL: the system's again) and returns the
 * table used before. Call it while no other thread uses the library. */
const nt_platform *nt_use_platform(const nt_platform *platform) NT_NOEXCEPT;

/* For tests: empties every cache, clears the security-message counter and the
 * no-domain-search flag, as at process start. Call it while no other thread uses the
 * library; cached blocks go back through the platform that is in use. */
void nt_forget_state(void) NT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NT_PLATFORM_H */
