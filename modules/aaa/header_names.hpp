// The headers that carry credentials and challenges. Forward-proxy requests use the Proxy-
// headers; reverse-proxied and plain requests the ordinary ones.
#pragma once

#include "httpd.h"

namespace movari {

inline const char *authorization_header_name(const request_rec *r)
{
    return r->proxyreq == PROXYREQ_PROXY ? "Proxy-Authorization" : "Authorization";
}

inline const char *challenge_header_name(const request_rec *r)
{
    return r->proxyreq == PROXYREQ_PROXY ? "Proxy-Authenticate" : "WWW-Authenticate";
}

}  // namespace movari
