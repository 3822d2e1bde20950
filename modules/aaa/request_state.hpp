// What the module keeps with one request, in the request's own slot of the server's
// per-request configuration (each sub-request and internal redirect has a slot of its own):
// the "$name" suffix cut from the request line, the login the request was admitted with,
// and the group table it read. An array slot: no lookup by name as the pool's user data.
#pragma once

#include "module_config.hpp"

#include "apr_pools.h"
#include "http_config.h"

namespace movari {

struct request_line_suffix;
struct admitted_login;
struct groups_read;

struct request_state {
    request_line_suffix *suffix;
    admitted_login *login;
    groups_read *groups;
};

// Null when the request has none yet.
inline request_state *find_request_state(const request_rec *r)
{
    return static_cast<request_state *>(
        ap_get_module_config(r->request_config, &auth_movari_module));
}

// Made on first use, in the request's pool.
inline request_state &request_state_of(request_rec *r)
{
    request_state *state = find_request_state(r);
    if (state == nullptr) {
        state = static_cast<request_state *>(apr_pcalloc(r->pool, sizeof(request_state)));
        ap_set_module_config(r->request_config, &auth_movari_module, state);
    }
    return *state;
}

}  // namespace movari
