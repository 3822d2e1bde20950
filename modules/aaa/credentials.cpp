// Reading Basic and MLSO credentials from the authorization header, and the challenge
// headers that go out with a 401 answer.
#include "credentials.hpp"

#include <cstring>
#include <string_view>

#include "ascii_case.hpp"
#include "credential_text.hpp"
#include "header_names.hpp"
#include "module_config.hpp"
#include "module_log.hpp"

#include "apr_strings.h"
#include "http_core.h"

namespace {

// The request's auth type points at these; the server never writes through it.
constexpr const char *basic_scheme = "Basic";
constexpr const char *mlso_scheme = "MLSO";

void log_nul_byte(request_rec *r)
{
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "client sent credentials holding a NUL byte: %s",
                  r->uri);
}

// The scheme word names the scheme; an empty header has none, which the line says in words
// that no scheme word (a word holds no space) can take.
void log_wrong_scheme(request_rec *r, std::string_view word)
{
    if (word.empty()) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "client used wrong authentication scheme: %s (no scheme in the %s header)",
                      r->uri, movari::authorization_header_name(r));
        return;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "client used wrong authentication scheme: %s %.*s",
                  r->uri, static_cast<int>(word.size()), word.data());
}

// Steps shared by both readers, up to the encoded text after the scheme word of the
// header's value. Returns 0 with *rest pointing at that text, or the status to answer. A
// null scheme reads none.
int read_scheme(request_rec *r, const char *value, const char *scheme, const char **rest)
{
    // Without a realm no challenge can be built; this holds even when no header came.
    if (ap_auth_name(r) == nullptr) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "need AuthName: %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (value == nullptr) {
        return movari::challenge_client(r);
    }
    const movari::authorization_value parts = movari::split_authorization(value);
    const std::string_view word = parts.scheme;
    if (scheme == nullptr || word.size() != std::strlen(scheme) ||
        !movari::ascii_iequal_n(word.data(), scheme, word.size())) {
        log_wrong_scheme(r, word);
        return movari::challenge_client(r);
    }
    *rest = parts.credentials;
    return OK;
}

}  // namespace

const char *movari::authorization_of(const request_rec *r)
{
    return apr_table_get(r->headers_in, authorization_header_name(r));
}

int movari::get_basic_credentials(request_rec *r, const char *authorization, const char *&password)
{
    const char *encoded = nullptr;
    const int status = read_scheme(r, authorization, basic_scheme, &encoded);
    if (status != OK) {
        return status;
    }
    credential_text text{};
    if (!read_basic_text(r->pool, encoded, text)) {
        log_nul_byte(r);
        return challenge_client(r);
    }
    r->user = text.user;
    r->ap_auth_type = const_cast<char *>(basic_scheme);
    password = text.secret;
    return OK;
}

int movari::get_mlso_credentials(request_rec *r, const char *authorization, const char *&digest)
{
    const char *rest = nullptr;
    const int status = read_scheme(r, authorization, mlso_scheme, &rest);
    if (status != OK) {
        return status;
    }
    credential_text text{};
    if (!read_mlso_text(r->pool, rest, text)) {
        log_nul_byte(r);
        return challenge_client(r);
    }
    r->user = text.user;
    r->ap_auth_type = const_cast<char *>(mlso_scheme);
    digest = text.secret;
    return OK;
}

int movari::refuse_scheme(request_rec *r, const char *authorization)
{
    const char *rest = nullptr;
    return read_scheme(r, authorization, nullptr, &rest);
}

int movari::challenge_client(request_rec *r)
{
    note_auth_failure(r);
    return HTTP_UNAUTHORIZED;
}

void movari::note_auth_failure(request_rec *r)
{
    const auth_movari_config_rec &conf = config_of(r);
    const char *header = challenge_header_name(r);
    const char *realm = ap_auth_name(r);
    if (realm == nullptr) {
        realm = "";
    }
    // The sign-on challenge replaces whatever challenges other modules offered; the Basic
    // one is added beside them.
    if (conf.shared_secret != nullptr) {
        apr_table_setn(
            r->err_headers_out, header,
            apr_pstrcat(r->pool, "MLSO realm=\"", realm, "\"", static_cast<char *>(nullptr)));
    }
    if (!conf.disable_basic) {
        apr_table_addn(
            r->err_headers_out, header,
            apr_pstrcat(r->pool, "Basic realm=\"", realm, "\"", static_cast<char *>(nullptr)));
    }
}
