// The check-user-id hook: picks the scheme, finds out where the user comes from (sign-on
// token, cookie, request-line suffix or Basic credentials) and admits the user (public
// access, login cache, user file, Windows logon).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "administrator.hpp"
#include "ascii_case.hpp"
#include "credentials.hpp"
#include "debug_log.hpp"
#include "earlier_login.hpp"
#include "hook_guard.hpp"
#include "login_cache.hpp"
#include "module_config.hpp"
#include "nt_logon.h"
#include "printable_name.hpp"
#include "public_file.hpp"
#include "repeat_limit.hpp"
#include "request_line_user.hpp"
#include "require_lines.hpp"
#include "server_edge.h"
#include "token_check.hpp"
#include "user_cookie.hpp"
#include "user_cookie_answer.hpp"
#include "user_file.hpp"

#include "apr_md5.h"
#include "apr_strings.h"
#include "http_core.h"

namespace movari {
namespace {

// What a Basic request brought besides its user name.
struct basic_login {
    const char *password = "";     // empty when the user came from the request line
    const char *cookie_name = "";  // the lmuser cookie's name as sent; empty without one
    bool cookie_seen = false;
};

// ---- choosing the scheme ------------------------------------------------------------

// The header's scheme word wins over the location's AuthType, and is recorded as the
// request's auth type whatever it is (empty for an empty header).
const char *choose_scheme(request_rec *r, const char *location_type, const char *header)
{
    if (header == nullptr) {
        return location_type;
    }
    char *word = ap_getword(r->pool, &header, ' ');
    r->ap_auth_type = word;
    return word;
}

// Sign-on tokens are read where the location asks for them, or has the secret to check
// them; AuthType MLSO without a secret answers every token with the missing secret's 500.
bool reads_tokens(const char *location_type, const auth_movari_config_rec &conf)
{
    return ascii_iequal(location_type, "MLSO") || conf.shared_secret != nullptr;
}

// A scheme the location does not read (Negotiate, Bearer, Digest, an empty header; MLSO at
// a Basic location without a secret): no module of the location reads it either, so it is
// refused, with the challenges of the schemes it does read, rather than left to the core's
// 500. Where the admin lets other modules decide, it is theirs, as a failed login is.
int refuse_unread_scheme(request_rec *r, const auth_movari_config_rec &conf,
                         const char *location_type, const char *authorization)
{
    if (!conf.authoritative) {
        return DECLINED;
    }
    const int status = refuse_scheme(r, authorization);
    // As for a token: a sign-on location without AuthName answers 401, not 500.
    if (status == HTTP_INTERNAL_SERVER_ERROR && ascii_iequal(location_type, "MLSO")) {
        return HTTP_UNAUTHORIZED;
    }
    return status;
}

// ---- sign-on token --------------------------------------------------------------------

int authenticate_mlso(request_rec *r, const auth_movari_config_rec &conf, const char *authorization)
{
    // A sign-on location switches debugging on as a Basic one does: it may have no other.
    if (conf.debug) {
        enable_debug_mode();
    }
    const char *digest = nullptr;
    // A missing AuthName (500 from the reader) is still answered 401 here.
    if (get_mlso_credentials(r, authorization, digest) != OK) {
        debug_decision(r, "no sign-on token read: answered 401");
        return HTTP_UNAUTHORIZED;
    }
    // The digest does not cover the name: one with a control character is refused here.
    if (!is_printable_name(r->user)) {
        debug_decision(r, "sign-on token for %s refused: the name holds a control character",
                       r->user);
        return challenge_client(r);
    }
    return check_mlso_token(r, conf.shared_secret, digest, conf.time_tolerance);
}

// ---- where the user comes from ------------------------------------------------------

// The lmuser cookie, anywhere in the Cookie header; its name runs to the next ";".
void read_user_cookie(request_rec *r, basic_login &login)
{
    const char *cookies = apr_table_get(r->headers_in, "Cookie");
    if (cookies == nullptr) {
        return;
    }
    const auto name = find_user_cookie(cookies);
    if (!name) {
        debug_log(r, "Using cookie. User = %s", "(null)");
        return;
    }
    // One copy serves as the user and as the name remembered: later steps replace the
    // request's user, never change its text. The request's pool: a keep-alive connection
    // would otherwise keep every request's copy until it closes.
    r->user = apr_pstrmemdup(r->pool, name->data(), name->size());
    login.cookie_name = r->user;
    login.cookie_seen = true;
    debug_log(r, "Using cookie. User = %s", login.cookie_name);
}

// ---- admission ----------------------------------------------------------------------

// The platform's reason for refusing a logon: its kind, its words and its code.
const char *refusal_reason(apr_pool_t *pool, const nt_logon_refusal &refusal)
{
    if (refusal.service[0] != '\0') {
        return apr_psprintf(pool, "%s: %s (PAM status %u, PAM service %s)",
                            nt_refusal_kind_text(refusal.kind), refusal.text,
                            static_cast<unsigned>(refusal.code), refusal.service);
    }
    return apr_psprintf(pool, "%s: %s (error %u)", nt_refusal_kind_text(refusal.kind), refusal.text,
                        static_cast<unsigned>(refusal.code));
}

// When a missing logon service or module was last named: it refuses every logon alike, so
// it is named once a minute per process (and at start-up), not at every request.
std::atomic<std::int64_t> service_refusal_logged{0};
constexpr std::int64_t service_refusal_period = 60;

// The end of every Basic attempt that no check accepted. A logon the platform refused for
// more than a wrong password is a fault of the set-up or the account: the administrator
// reads the platform's reason first.
int refuse_login(request_rec *r, const auth_movari_config_rec &conf,
                 const nt_logon_refusal *refusal = nullptr)
{
    if (refusal != nullptr && refusal->kind != NT_REFUSAL_NONE &&
        refusal->kind != NT_REFUSAL_WRONG_PASSWORD &&
        (refusal->kind != NT_REFUSAL_SERVICE ||
         due_again(service_refusal_logged, std::time(nullptr), service_refusal_period))) {
        const char *repeats = refusal->kind == NT_REFUSAL_SERVICE
                                  ? "; the same refusal of other logons is logged once a minute"
                                  : "";
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "logon of %s refused by the platform: %s%s",
                      r->user != nullptr ? r->user : "", refusal_reason(r->pool, *refusal),
                      repeats);
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "failed login for %s",
                  r->user != nullptr ? r->user : "");
    return conf.authoritative ? challenge_client(r) : DECLINED;
}

enum class file_verdict { matched, mismatch, no_entry };

file_verdict check_user_file(request_rec *r, const auth_movari_config_rec &conf,
                             const char *password)
{
    if (conf.user_file == nullptr) {
        debug_decision(r, "no user file for %s: no MovariAuthUserFile here", r->user);
        return file_verdict::no_entry;
    }
    const char *stand_in = nullptr;
    bool unreadable = false;
    const char *hash = user_file_lookup_hash(r, r->user, conf.user_file, &stand_in, &unreadable);
    if (hash == nullptr) {
        debug_decision(r,
                       unreadable ? "user file %s could not be read: no line for %s"
                                  : "user file %s: no line for %s",
                       conf.user_file, r->user);
        // As long as a wrong password takes: the refusal's time does not tell whom the file
        // holds. The answer is of no use.
        if (stand_in != nullptr) {
            static_cast<void>(apr_password_validate(password, stand_in));
        }
        return file_verdict::no_entry;
    }
    // A line without a hash matches no password, not even the empty one: APR compares
    // hashes it does not recognise as plain text on some platforms.
    if (*hash != '\0' && apr_password_validate(password, hash) == APR_SUCCESS) {
        debug_decision(r, "user file %s: %s found, the password matches", conf.user_file, r->user);
        return file_verdict::matched;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "user %s: authentication failure using auth file for \"%s\": Password Mismatch",
                  r->user, r->uri);
    debug_decision(r,
                   *hash == '\0'
                       ? "user file %s: %s found without a hash, which matches no password"
                       : "user file %s: %s found, the password does not match its hash",
                   conf.user_file, r->user);
    return file_verdict::mismatch;
}

// Where the administrator is checked against the user file alone: no logon and no login
// cache may admit that account there, by whatever name.
bool administrator_is_file_only(const auth_movari_config_rec &conf)
{
    return !conf.use_auth_file && !conf.ad_lumora_admin;
}

// The administrator account by any name the platform gives it: a logon as ".\lumoradmin"
// or by its full name resolves to it, and on Windows so does any letter case.
bool is_administrator(const char *account)
{
    return std::strcmp(account, administrator) == 0 || nt_same_account(account, administrator) != 0;
}

// The user file's spelling of a logged-on account, when the file lists it in other letter
// case and the platform says both spellings are one account (on Linux, "grace" and
// "GRACE" are two); else the account as the logon answered it.
char *user_file_spelling(request_rec *r, const auth_movari_config_rec &conf, char *account)
{
    if (conf.user_file == nullptr) {
        return account;
    }
    char *spelling = apr_pstrdup(r->pool, account);
    if (user_file_canonical_name(r, spelling, conf.user_file) == nullptr ||
        std::strcmp(spelling, account) == 0 || nt_same_account(account, spelling) == 0) {
        return account;
    }
    debug_decision(r, "account %s takes the user file's spelling %s", account, spelling);
    return spelling;
}

// Why the system logon refused, in the platform's words (never what the user typed).
void debug_logon_refusal(request_rec *r, const nt_logon_refusal &refusal)
{
    if (refusal.kind == NT_REFUSAL_NONE) {
        debug_decision(r, "system logon of %s refused before the platform was asked", r->user);
    } else {
        debug_decision(r, "system logon of %s refused: %s", r->user,
                       refusal_reason(r->pool, refusal));
    }
}

int logon_through_windows(request_rec *r, const auth_movari_config_rec &conf, const char *password,
                          std::time_t now)
{
    // The library hands back a name in both cases; only a success's name is used.
    char *account = nullptr;
    nt_logon_refusal refusal{};
    const char *client = movari_server_client_address(r);
    if (nt_logon_user_from(r->user, password, client, &account, &refusal) != 0 ||
        account == nullptr) {
        nt_free(account);
        debug_logon_refusal(r, refusal);
        return refuse_login(r, conf, &refusal);
    }
    const char *resolved = user_file_spelling(r, conf, account);
    if (administrator_is_file_only(conf) && is_administrator(resolved)) {
        // Refused as the administrator's own route refuses: 401, whatever authoritative says.
        debug_decision(r,
                       "system logon of %s gives the administrator account %s, which only the "
                       "user file admits here",
                       r->user, resolved);
        nt_free(account);
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "failed login for %s", r->user);
        return challenge_client(r);
    }
    debug_decision(r, "system logon of %s succeeded: account %s", r->user, resolved);
    // The cache keeps the account as the logon named it, each location spelling it as its
    // own user file does; this location's spelling is kept with it.
    login_cache_insert(r->user, password, client, account, now, {conf.user_file, resolved});
    r->user = apr_pstrdup(r->pool, resolved);
    nt_free(account);
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "succeeded %s", r->user);
    return OK;
}

int admit_user(request_rec *r, const auth_movari_config_rec &conf, const basic_login &login)
{
    // The cookie follows the newly named user before any password is checked; the server
    // sends it only if the answer succeeds.
    if (*login.cookie_name != '\0' && std::strcmp(login.cookie_name, r->user) != 0) {
        set_user_cookie(r);
    }
    if (r->user != nullptr && user_is_public(r)) {
        if (*login.cookie_name == '\0') {
            set_user_cookie(r);
        }
        debug_decision(r, "user %s is public: admitted without a password", r->user);
        return OK;
    }
    if (r->user == nullptr || *r->user == '\0') {
        debug_decision(r, "no user name: refused");
        return refuse_login(r, conf);
    }

    const std::time_t now = std::time(nullptr);
    // Only the system logon fills the login cache: where it is off, the cache admits no one.
    // A remembered logon takes this location's spelling; one remembered from a location
    // that sent the administrator to Windows does not count where that account uses the
    // user file alone.
    char *spelling = nullptr;
    if (!conf.system_logon) {
        debug_decision(r, "login cache not consulted for %s: MovariAuthSystemLogon Off", r->user);
    } else if (char *account =
                   login_cache_lookup(r->user, login.password, movari_server_client_address(r), now,
                                      r->pool, conf.user_file, &spelling);
               account == nullptr) {
        debug_decision(r, "login cache miss for %s", r->user);
    } else if (char *resolved =
                   spelling != nullptr ? spelling : user_file_spelling(r, conf, account);
               administrator_is_file_only(conf) && is_administrator(resolved)) {
        debug_decision(r, "login cache hit for %s not used: only the user file admits %s here",
                       r->user, resolved);
    } else {
        debug_decision(r, "login cache hit for %s: account %s", r->user, resolved);
        r->user = resolved;
        return OK;
    }

    if (conf.no_domain_search) {
        nt_logon_set_no_domain_search();
    }

    // The administrator account uses the user file alone unless Windows is to log it on.
    const bool file_only =
        administrator_is_file_only(conf) && std::strcmp(r->user, administrator) == 0;
    if (conf.use_auth_file || file_only) {
        const file_verdict verdict = check_user_file(r, conf, login.password);
        if (verdict == file_verdict::matched) {
            return OK;
        }
        if (file_only) {
            if (verdict == file_verdict::no_entry && !conf.authoritative) {
                return DECLINED;
            }
            return challenge_client(r);
        }
    } else {
        debug_decision(r, "user file not asked for %s: MovariAuthUseAuthFile Off", r->user);
    }
    if (!conf.system_logon) {
        debug_decision(r, "system logon not asked for %s: MovariAuthSystemLogon Off", r->user);
        return refuse_login(r, conf);
    }
    return logon_through_windows(r, conf, login.password, now);
}

int authenticate_basic(request_rec *r, const auth_movari_config_rec &conf,
                       const char *authorization)
{
    // Refused here, not declined: no other module takes these credentials, and the core's
    // answer would be a 500 and a log line for every client that sends them.
    if (conf.disable_basic) {
        return conf.authoritative ? challenge_client(r) : DECLINED;
    }
    if (conf.debug) {
        enable_debug_mode();
    }
    debug_log(r, "Movari Apache Module in debug mode");

    basic_login login;
    read_user_cookie(r, login);
    if (const char *suffix_user = request_line_user(r); suffix_user != nullptr) {
        // The request carries no password this way; an authorization header is not read.
        r->user = apr_pstrdup(r->pool, suffix_user);
        debug_decision(r, "user %s from the request-line suffix, without a password", r->user);
    } else {
        const int status = get_basic_credentials(r, authorization, login.password);
        if (status != OK) {
            // A public user is let back in by the cookie alone.
            if (login.cookie_seen && is_printable_name(r->user) && user_is_public(r)) {
                debug_decision(r,
                               "user %s from the lmuser cookie: public, admitted without "
                               "credentials",
                               r->user);
                return OK;
            }
            debug_decision(r, "no Basic credentials read: answered %d", status);
            return status;
        }
        debug_decision(r, "user %s from Basic credentials", r->user);
    }
    // A control character in a name would end a header or a log line wherever the name
    // is passed on (a proxied back end's X-Remote-User, say): no such user is admitted.
    if (!is_printable_name(r->user)) {
        debug_decision(r, "user %s refused: the name holds a control character", r->user);
        return refuse_login(r, conf);
    }
    return admit_user(r, conf, login);
}

// location_type: the location's AuthType, ap_auth_type(r). authorization: the header,
// read once where the location's credentials are this module's, for the login to note.
int authenticate(request_rec *r, const char *location_type, const char *&authorization)
{
    const apr_array_header_t *lines = nullptr;
    if (!location_require_lines(r, lines)) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (const int status = require_auth_type(r, lines, location_type); status != OK) {
        return status;
    }
    // Locations of other schemes (Negotiate, openid-connect, ...) are their modules': no
    // credentials are read there, whatever the header's scheme.
    if (location_type == nullptr ||
        !(ascii_iequal(location_type, "Basic") || ascii_iequal(location_type, "MLSO"))) {
        return DECLINED;
    }
    const auth_movari_config_rec &conf = config_of(r);
    authorization = authorization_of(r);
    if (take_earlier_login(r, location_type, authorization)) {
        return OK;
    }

    const char *scheme = choose_scheme(r, location_type, authorization);
    if (ascii_iequal(scheme, "MLSO") && reads_tokens(location_type, conf)) {
        return authenticate_mlso(r, conf, authorization);
    }
    if (ascii_iequal(scheme, "Basic")) {
        return authenticate_basic(r, conf, authorization);
    }
    return refuse_unread_scheme(r, conf, location_type, authorization);
}

}  // namespace
}  // namespace movari

extern "C" int movari_authenticate_user(request_rec *r)
{
    return movari::guarded(r, [r] {
        const char *location_type = ap_auth_type(r);
        const char *authorization = nullptr;
        const int status = movari::authenticate(r, location_type, authorization);
        if (status == OK) {
            movari::note_login(r, location_type, authorization);
        }
        return status;
    });
}
