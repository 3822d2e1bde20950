// The Linux operations behind the platform table: PAM for the logon, NSS for the user
// lookups and the enumeration, the host name for the computer's domain (README.md).
#pragma once

#include <string>

#include "nt_platform.h"

namespace nt_linux {

// Further statuses these operations answer; the logic tells none of them apart.
constexpr nt_status status_not_enough_memory = 8;  // ERROR_NOT_ENOUGH_MEMORY
constexpr nt_status status_bad_net_path = 53;      // ERROR_BAD_NETPATH: not a server of ours
constexpr nt_status status_invalid_level = 124;    // ERROR_INVALID_LEVEL
constexpr nt_status status_retry = 1237;  // ERROR_RETRY: the resolver failed; ask again later
constexpr nt_status status_internal_error =
    1359;  // ERROR_INTERNAL_ERROR: the account service failed

nt_status net_wksta_get_info(const char16_t *server, uint32_t level, void **block) noexcept;
nt_status net_get_any_dc_name(const char16_t *server, const char16_t *domain,
                              char16_t **name) noexcept;
nt_status net_get_dc_name(const char16_t *server, const char16_t *domain, char16_t **name) noexcept;
nt_status net_user_get_info(const char16_t *server, const char16_t *user, uint32_t level,
                            void **block) noexcept;
nt_status net_user_enum(const char16_t *server, uint32_t level, uint32_t filter, void **block,
                        uint32_t preferred_bytes, uint32_t *entries_read, uint32_t *total_entries,
                        uint32_t *resume_handle) noexcept;
int logon_user_w(const char16_t *user, const char16_t *domain, const char16_t *password,
                 uint32_t logon_type, uint32_t provider, const char *client, void **token,
                 nt_logon_refusal *refusal) noexcept;
// What a PAM status (of pam_start, pam_authenticate or pam_acct_mgmt) stands for.
nt_refusal_kind refusal_of_pam_status(int status) noexcept;
int close_handle(void *token) noexcept;
// Whether NSS answers the bare name with a domain's account ("DOMAIN\name", as winbind
// on a domain controller does): no account of this computer, as on a Windows member.
bool known_only_in_a_domain(const std::string &name) noexcept;
int same_account_w(const char16_t *a, const char16_t *b) noexcept;
int account_of_logon_w(void *token, const char16_t *user, const char16_t *domain, char16_t *account,
                       uint32_t units, nt_logon_refusal *refusal) noexcept;

}  // namespace nt_linux
