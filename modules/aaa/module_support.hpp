// Pieces every C++ file of the module needs: the logging context and the guard that keeps
// C++ exceptions from ever unwinding into the server.
#pragma once

#include "auth_movari.h"

#include "http_core.h"
#include "http_log.h"

#ifdef APLOG_USE_MODULE
APLOG_USE_MODULE(auth_movari);
#endif

namespace movari {

// Runs a hook body; an exception (none is expected) becomes a logged 500 instead of
// undefined behaviour in the server's C frames.
template <typename Body>
int guarded(request_rec *r, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "mod_auth_movari2: internal error while handling %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
}

inline const auth_movari_config_rec *config_of(const request_rec *r)
{
    return static_cast<const auth_movari_config_rec *>(ap_get_module_config(r->per_dir_config, &auth_movari_module));
}

// Forward-proxy requests carry their credentials and challenges in the Proxy- headers;
// reverse-proxied and plain requests use the ordinary ones.
inline const char *authorization_header_name(const request_rec *r)
{
    return r->proxyreq == PROXYREQ_PROXY ? "Proxy-Authorization" : "Authorization";
}

inline const char *challenge_header_name(const request_rec *r)
{
    return r->proxyreq == PROXYREQ_PROXY ? "Proxy-Authenticate" : "WWW-Authenticate";
}

// Scheme words compare without regard to ASCII letter case, whatever the locale.
inline bool ascii_iequal(const char *a, const char *b)
{
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace movari
