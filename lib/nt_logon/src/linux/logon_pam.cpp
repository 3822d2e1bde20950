// LogonUserW on Linux: authentication and account management through PAM, under the
// library's own service name. The name handed to PAM is the user alone for this computer
// ("."), "DOMAIN\user" otherwise, the form winbind and SSSD take.
#include <security/pam_appl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux_names.h"
#include "linux_operations.h"
#include "pam_conversation.h"
#include "secret_text.h"
#include "utf16_text.h"

#ifndef NT_LOGON_PAM_SERVICE
#error "the build names the PAM service (NT_LOGON_PAM_SERVICE)"
#endif

namespace nt_linux {

namespace {

// PAM keeps nothing once a logon is over: the token only stands for "logged on".
char logged_on_token;

void free_responses(struct pam_response *responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp != nullptr) {
            nt_detail::clear_secret(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

// Takes the delay modules ask for after a failed attempt (pam_unix: about 2 s) and waits
// not at all: a worker should not sleep on a wrong password.
void no_fail_delay(int, unsigned, void *) {}

void describe_pam_refusal(int status, pam_handle_t *handle, nt_logon_refusal *refusal)
{
    refusal->kind = refusal_of_pam_status(status);
    refusal->code = static_cast<uint32_t>(status);
    // Linux-PAM reads no handle for the text; NULL is what a failed pam_start leaves.
    const char *text = pam_strerror(handle, status);
    std::snprintf(refusal->text, sizeof refusal->text, "%s", text != nullptr ? text : "");
    std::snprintf(refusal->service, sizeof refusal->service, "%s", NT_LOGON_PAM_SERVICE);
}

bool pam_accepts(const std::string &account, const std::string &password, const char *client,
                 nt_logon_refusal *refusal)
{
    conversation_state state{password.c_str(), 0};
    const struct pam_conv conversation {
        answer_conversation, &state
    };
    pam_handle_t *handle = nullptr;
    int status = pam_start(NT_LOGON_PAM_SERVICE, account.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        describe_pam_refusal(status, nullptr, refusal);
        return false;
    }
    // Without it the logon still works, only slower after a failure.
    pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void *>(&no_fail_delay));
    // Who tried, for the admin's own tools (pam_faillock, pam_access, fail2ban).
    if (client != nullptr) {
        pam_set_item(handle, PAM_RHOST, client);
    }
    // An account without a password is refused, as Windows refuses blank passwords to
    // network logons; an expired password (a new one required) is a failure too.
    const int flags = PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK;
    status = pam_authenticate(handle, flags);
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(handle, flags);
    }
    if (status != PAM_SUCCESS) {
        describe_pam_refusal(status, handle, refusal);
        // pam_sss answers an empty password with a token error: still only a wrong password,
        // not a fault of the set-up worth an error line.
        if (password.empty() && status == PAM_AUTHTOK_ERR) {
            refusal->kind = NT_REFUSAL_WRONG_PASSWORD;
        }
    }
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

}  // namespace

nt_refusal_kind refusal_of_pam_status(int status) noexcept
{
    switch (status) {
    case PAM_SUCCESS:
        return NT_REFUSAL_NONE;
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
        return NT_REFUSAL_WRONG_PASSWORD;
    case PAM_ABORT:
    case PAM_SYSTEM_ERR:
    case PAM_OPEN_ERR:
    case PAM_SYMBOL_ERR:
    case PAM_SERVICE_ERR:
    case PAM_BUF_ERR:
    case PAM_MODULE_UNKNOWN:  // a stack line whose module does not load
        return NT_REFUSAL_SERVICE;
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_CRED_INSUFFICIENT:
        return NT_REFUSAL_INFO_UNAVAILABLE;
    case PAM_ACCT_EXPIRED:
    case PAM_PERM_DENIED:
    case PAM_MAXTRIES:  // pam_winbind's answer for an account the domain has locked out
        return NT_REFUSAL_ACCOUNT_DISABLED;
    case PAM_NEW_AUTHTOK_REQD:
        return NT_REFUSAL_PASSWORD_CHANGE;
    case PAM_AUTHTOK_EXPIRED:
        return NT_REFUSAL_PASSWORD_EXPIRED;
    default:
        return NT_REFUSAL_OTHER;
    }
}

int answer_conversation(int count, const struct pam_message **messages,
                        struct pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr ||
        data == nullptr) {
        return PAM_CONV_ERR;
    }
    *responses = nullptr;
    auto *state = static_cast<conversation_state *>(data);
    auto *answers = static_cast<struct pam_response *>(
        std::calloc(static_cast<std::size_t>(count), sizeof(struct pam_response)));
    if (answers == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            if (state->passwords_given == 0) {
                answers[i].resp = strdup(state->password);
                if (answers[i].resp == nullptr) {
                    free_responses(answers, count);
                    return PAM_BUF_ERR;
                }
                ++state->passwords_given;
                break;
            }
            free_responses(answers, count);
            return PAM_CONV_ERR;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            free_responses(answers, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

int logon_user_w(const char16_t *user, const char16_t *domain, const char16_t *password,
                 uint32_t logon_type, uint32_t provider, const char *client, void **token,
                 nt_logon_refusal *refusal) noexcept
{
    std::string narrow_password;
    nt_logon_refusal unused{};
    if (refusal == nullptr) {
        refusal = &unused;
    }
    try {
        *token = nullptr;
        if (logon_type != NT_LOGON32_LOGON_NETWORK_CLEARTEXT ||
            provider != NT_LOGON32_PROVIDER_DEFAULT || user == nullptr || domain == nullptr ||
            password == nullptr || user[0] == 0) {
            return 0;
        }
        const bool this_computer = std::u16string(domain) == u".";
        std::string narrow_account;
        if (!logon_name(user, domain, narrow_account)) {
            return 0;
        }
        // This computer has no such account: as on Windows, its logon fails without asking
        // the domain (winbind on a domain controller would take the bare name as its own).
        if (this_computer && known_only_in_a_domain(narrow_account)) {
            return 0;
        }
        if (!nt_detail::utf16_to_utf8(password, narrow_password)) {
            nt_detail::clear_secret(narrow_password);
            return 0;
        }
        const bool accepted = pam_accepts(narrow_account, narrow_password, client, refusal);
        nt_detail::clear_secret(narrow_password);
        if (!accepted) {
            return 0;
        }
        *token = &logged_on_token;
        return 1;
    } catch (...) {
        nt_detail::clear_secret(narrow_password);
        return 0;
    }
}

int close_handle(void *token) noexcept
{
    return token == &logged_on_token ? 1 : 0;
}

}  // namespace nt_linux
