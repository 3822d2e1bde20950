// The logon: the name resolved (an account name, or a local account's full name), then one
// attempt against this computer or the named domain and, for a bare name, a second one in
// the computer's domain. Takes no lock; the lookups it calls guard their own caches.
#include "nt_logon.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "domain_lookups.h"
#include "logon.h"
#include "nt_domain.h"
#include "nt_user_info.h"
#include "platform.h"
#include "secret_text.h"
#include "wide_text.h"

namespace {

// Set once, never cleared (but by the reset for tests); read anew by every logon.
std::atomic<int> nt_logon_no_domain_search{0};

constexpr std::size_t work_units = 2048;  // names and passwords: 2,047 wide characters at most
const char16_t this_computer[] = u".";

// White space by Unicode's White_Space property.
bool is_white_space(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool padded(const char16_t *begin, const char16_t *end)
{
    return begin != end && (is_white_space(*begin) || is_white_space(end[-1]));
}

// Whether a name, or its domain before the last backslash, begins or ends with white space.
// Account services strip it ("CORP\alice " logs alice on) and some keep it in the name they
// answer from then on, so no such name is looked up or logged on.
bool has_outer_white_space(const char16_t *name)
{
    const char16_t *end = name + nt_detail::wide_length(name);
    const char16_t *backslash = nullptr;
    for (const char16_t *c = name; c != end; ++c) {
        if (*c == u'\\') {
            backslash = c;
        }
    }
    if (backslash == nullptr) {
        return padded(name, end);
    }
    return padded(name, backslash) || padded(backslash + 1, end);
}

bool narrow_has_outer_white_space(const char *name)
{
    char16_t wide[work_units];
    return nt_detail::to_wide(name, wide, work_units) && has_outer_white_space(wide);
}

// Equal but for the letter case of A to Z (computer names are case-insensitive).
bool equal_folding_ascii(const char16_t *a, const char16_t *b)
{
    const auto fold = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    for (; *a != 0 && fold(*a) == fold(*b); ++a, ++b) {
    }
    return *a == 0 && *b == 0;
}

// Whether domain is this computer's name, so that COMPUTER\user is the local account
// user, as on Windows.
bool names_this_computer(const char16_t *domain)
{
    if (domain[0] == 0 || nt_detail::wide_equal(domain, this_computer)) {
        return false;
    }
    char16_t *computer = nt_detail::computer_name();
    const bool same =
        computer != nullptr && computer[0] != 0 && equal_folding_ascii(domain, computer);
    nt_free(computer);
    return same;
}

// The reason kept across attempts: the first one that is more than a wrong password, since
// a fault found in one place (a disabled local account, no logon servers) is the news.
void keep_refusal(nt_logon_refusal *kept, const nt_logon_refusal &answer)
{
    if (kept == nullptr) {
        return;
    }
    const bool kept_fault =
        kept->kind != NT_REFUSAL_NONE && kept->kind != NT_REFUSAL_WRONG_PASSWORD;
    if (!kept_fault) {
        *kept = answer;
    }
}

bool attempt(const char16_t *name, const char16_t *domain, const char16_t *password,
             const char *client, void **token, nt_logon_refusal *kept)
{
    *token = nullptr;
    nt_logon_refusal answer{};
    const bool accepted =
        nt_detail::platform().LogonUserW(name, domain, password, NT_LOGON32_LOGON_NETWORK_CLEARTEXT,
                                         NT_LOGON32_PROVIDER_DEFAULT, client, token, &answer) != 0;
    if (accepted) {
        // A logon that succeeds in the end was not refused.
        if (kept != nullptr) {
            *kept = nt_logon_refusal{};
        }
    } else {
        // A platform that says nothing refused as for a wrong password.
        if (answer.kind == NT_REFUSAL_NONE) {
            answer.kind = NT_REFUSAL_WRONG_PASSWORD;
        }
        keep_refusal(kept, answer);
    }
    return accepted;
}

bool terminated_within(const char16_t *text, std::size_t units)
{
    for (std::size_t i = 0; i < units; ++i) {
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

// The account an accepted attempt logged on, as the platform names it. Platforms accept
// other spellings of a name too (letter case, a domain's DNS name, a principal name,
// white space they strip), and the caller goes by the account's own name: a logon that the
// platform cannot name, or names with white space at either end, is refused.
bool name_of_logon(void *token, const char16_t *name, const char16_t *domain, char16_t *account,
                   nt_logon_refusal *refusal)
{
    nt_logon_refusal answer{};
    account[0] = 0;
    const bool named = nt_detail::platform().AccountOfLogonW(token, name, domain, account,
                                                             NT_ACCOUNT_UNITS, &answer) != 0;
    if (named && terminated_within(account, NT_ACCOUNT_UNITS) && account[0] != 0 &&
        !has_outer_white_space(account)) {
        return true;
    }
    account[0] = 0;
    if (named || answer.kind == NT_REFUSAL_NONE) {
        answer = nt_logon_refusal{};
        answer.kind = NT_REFUSAL_OTHER;
        std::snprintf(answer.text, sizeof answer.text, "%s",
                      named ? "the platform's name for the account logged on is empty or "
                              "begins or ends with white space"
                            : "the platform names no account for the logon");
    }
    if (refusal != nullptr) {
        *refusal = answer;
    }
    return false;
}

// An accepted attempt: its token handed out with the account's own name, or closed.
int finish_logon(void *t, const char16_t *name, const char16_t *domain, nt_logon_token *token,
                 char16_t *account, nt_logon_refusal *refusal)
{
    if (!name_of_logon(t, name, domain, account, refusal)) {
        nt_logon_close(t);
        return NT_LOGON_FAILURE;
    }
    *token = t;
    return 0;
}

// The logon of a wide name; client, when not null, is the address it is made for.
int logon_wide(const char16_t *user, const char16_t *password, const char *client,
               nt_logon_token *token, char16_t *account, nt_logon_refusal *refusal)
{
    if (refusal != nullptr) {
        *refusal = nt_logon_refusal{};
    }
    if (token != nullptr) {
        *token = nullptr;
    }
    if (account != nullptr) {
        account[0] = 0;
    }
    if (user == nullptr || password == nullptr || token == nullptr || account == nullptr) {
        return NT_LOGON_FAILURE;
    }
    const std::size_t length = nt_detail::wide_length(user);
    if (length >= work_units || nt_detail::wide_length(password) >= work_units) {
        return NT_LOGON_FAILURE;
    }
    char16_t work[work_units];
    std::memcpy(work, user, (length + 1) * sizeof(char16_t));
    const char16_t *domain = this_computer;
    const char16_t *name = work;
    char16_t *last_backslash = nullptr;
    for (char16_t *c = work; *c != 0; ++c) {
        if (*c == u'\\') {
            last_backslash = c;
        }
    }
    if (last_backslash != nullptr) {
        *last_backslash = 0;
        domain = work;
        name = last_backslash + 1;
    }
    // No name at all (the empty name, or DOMAIN\ alone) never logs anyone on.
    if (name[0] == 0 || has_outer_white_space(user)) {
        return NT_LOGON_FAILURE;
    }
    if (last_backslash != nullptr && names_this_computer(domain)) {
        domain = this_computer;
    }

    void *t = nullptr;
    if (attempt(name, domain, password, client, &t, refusal)) {
        return finish_logon(t, name, domain, token, account, refusal);
    }
    // A user who named a domain gets one attempt.
    if (last_backslash != nullptr || nt_logon_no_domain_search.load() != 0) {
        return NT_LOGON_FAILURE;
    }
    // Without the computer's domain there is no second attempt: an attempt with no domain
    // would have no account name to answer.
    char16_t *workstation_domain = nt_workstation_domain();
    if (workstation_domain == nullptr) {
        return NT_LOGON_FAILURE;
    }
    int result = NT_LOGON_FAILURE;
    if (attempt(name, workstation_domain, password, client, &t, refusal)) {
        result = finish_logon(t, name, workstation_domain, token, account, refusal);
    }
    nt_free(workstation_domain);
    return result;
}

// The wide logon of the current name; on success current becomes the resolved account
// name in narrow text.
int logon_current(char *&current, const char *password, const char *client,
                  nt_logon_refusal *refusal)
{
    char16_t wide_user[work_units];
    char16_t wide_password[work_units];
    const bool converted = nt_detail::to_wide(current, wide_user, work_units) &&
                           nt_detail::to_wide(password, wide_password, work_units);
    nt_logon_token token = nullptr;
    char16_t resolved[NT_ACCOUNT_UNITS];
    const int result = converted
                           ? logon_wide(wide_user, wide_password, client, &token, resolved, refusal)
                           : NT_LOGON_FAILURE;
    nt_detail::clear_secret(wide_password, work_units);  // it does not outlive the call
    if (result != 0) {
        return NT_LOGON_FAILURE;
    }
    // The resolved name comes back whole and exactly, or the logon fails: a cut or
    // respelled name could be another user's.
    char narrow[NT_ACCOUNT_BYTES];
    char *account = nt_detail::to_narrow_exact(resolved, narrow, sizeof narrow)
                        ? nt_detail::narrow_copy(narrow)
                        : nullptr;
    nt_logon_close(token);
    if (account == nullptr) {
        return NT_LOGON_FAILURE;
    }
    std::free(current);
    current = account;
    return 0;
}

}  // namespace

extern "C" int nt_logon_w(const char16_t *user, const char16_t *password, nt_logon_token *token,
                          char16_t account[NT_ACCOUNT_UNITS]) noexcept
{
    return nt_logon_w_refusal(user, password, token, account, nullptr);
}

extern "C" int nt_logon_w_refusal(const char16_t *user, const char16_t *password,
                                  nt_logon_token *token, char16_t account[NT_ACCOUNT_UNITS],
                                  nt_logon_refusal *refusal) noexcept
{
    return logon_wide(user, password, nullptr, token, account, refusal);
}

extern "C" void nt_logon_close(nt_logon_token token) noexcept
{
    if (token != nullptr) {
        nt_detail::platform().CloseHandle(token);
    }
}

extern "C" int nt_logon_user(const char *user, const char *password, char **account) noexcept
{
    return nt_logon_user_refusal(user, password, account, nullptr);
}

extern "C" int nt_logon_user_refusal(const char *user, const char *password, char **account,
                                     nt_logon_refusal *refusal) noexcept
{
    return nt_logon_user_from(user, password, nullptr, account, refusal);
}

extern "C" int nt_logon_user_from(const char *user, const char *password, const char *client,
                                  char **account, nt_logon_refusal *refusal) noexcept
{
    if (refusal != nullptr) {
        *refusal = nt_logon_refusal{};
    }
    if (account != nullptr) {
        *account = nullptr;
    }
    char *current = nt_detail::narrow_copy(user != nullptr ? user : "");
    if (current == nullptr) {
        return NT_LOGON_FAILURE;
    }
    int result = NT_LOGON_FAILURE;
    if (user != nullptr && password != nullptr && !narrow_has_outer_white_space(current)) {
        // A name that names no account may be a local account's full name.
        nt_user *known = nt_user_info(current);
        if (known == nullptr) {
            nt_user *by_full_name = nt_find_user_by_full_name(current);
            char *account_name =
                by_full_name != nullptr ? nt_detail::narrow_copy(by_full_name->name) : nullptr;
            if (account_name != nullptr) {
                std::free(current);
                current = account_name;
            }
            nt_free(by_full_name);
        }
        nt_free(known);
        result = logon_current(current, password,
                               client != nullptr && client[0] != 0 ? client : nullptr, refusal);
    }
    if (account != nullptr) {
        *account = current;
    } else {
        std::free(current);
    }
    return result;
}

extern "C" void nt_logon_set_no_domain_search(void) noexcept
{
    nt_logon_no_domain_search.store(1);
}

namespace nt_detail {

void forget_logon_flag() noexcept
{
    nt_logon_no_domain_search.store(0);
}

}  // namespace nt_detail
