// Pieces every C++ file of the module needs: the logging context and the guard that keeps
// C++ exceptions from ever unwinding into the server.
#pragma once

#include <cstring>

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

// ASCII letter case only, whatever the locale: A-Z and a-z are equal, every other byte is
// itself.
inline unsigned char ascii_fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool ascii_iequal_n(const char *a, const char *b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_fold(static_cast<unsigned char>(a[i])) != ascii_fold(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Scheme words compare without regard to ASCII letter case.
inline bool ascii_iequal(const char *a, const char *b)
{
    const std::size_t length = std::strlen(a);
    return length == std::strlen(b) && ascii_iequal_n(a, b, length);
}

}  // namespace movari
