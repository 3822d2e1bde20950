// The guard around every hook body: no C++ exception may unwind into the server's C frames.
#pragma once

#include "module_log.hpp"

namespace movari {

// Runs a hook body; an exception (none is expected) becomes a logged 500 instead of
// undefined behaviour in the server.
template <typename Body>
int guarded(request_rec *r, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "mod_auth_movari2: internal error while handling %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
}

}  // namespace movari
