// The "$name" suffix of the request target. It is cut before the server translates the
// target: cut later, the file served would be the one the shortened path names while the
// sections, handlers and rewrite rules were chosen for the path with the suffix.
#include "request_line_user.hpp"

#include <cstring>

#include "request_line_suffix.hpp"

#include "ascii_case.hpp"
#include "hook_guard.hpp"
#include "module_config.hpp"
#include "request_state.hpp"
#include "require_lines.hpp"
#include "server_edge.h"

#include "apr_strings.h"
#include "http_core.h"
#include "http_protocol.h"
#include "http_request.h"

// What the cut took away, kept with the request that came from the client.
struct movari::request_line_suffix {
    const char *user;          // the text between the "$" and the end of the target
    char *the_request;         // the request line as sent
    const char *unparsed_uri;  // the target as sent
    bool governed;             // the shortened path's Basic login is this module's
};

namespace {

using movari::request_line_suffix;

request_line_suffix *suffix_of(const request_rec *r)
{
    const movari::request_state *state = movari::find_request_state(r);
    return state != nullptr ? state->suffix : nullptr;
}

// The request the client sent, behind any sub-request or internal redirect.
const request_rec *client_request(const request_rec *r)
{
    for (;;) {
        if (r->main != nullptr) {
            r = r->main;
        } else if (r->prev != nullptr) {
            r = r->prev;
        } else {
            return r;
        }
    }
}

// Whether require lines apply to the request's method under a Basic login of this module:
// only there does the suffix name the user.
bool basic_login_governs(request_rec *r)
{
    const apr_array_header_t *lines = nullptr;
    if (!movari::location_require_lines(r, lines) ||
        !movari::some_line_applies(lines, r->method_number)) {
        return false;
    }
    const char *type = ap_auth_type(r);
    return type != nullptr && movari::ascii_iequal(type, "Basic") &&
           !movari::config_of(r).disable_basic;
}

char *pool_copy(apr_pool_t *pool, std::string_view text)
{
    return apr_pstrmemdup(pool, text.data(), text.size());
}

}  // namespace

extern "C" int movari_take_request_line_suffix(request_rec *r)
{
    return movari::guarded(r, [r] {
        // Only the request line the client sent; a redirect shares that line.
        if (r->main != nullptr || r->prev != nullptr || r->the_request == nullptr ||
            std::strchr(r->the_request, '$') == nullptr) {
            return DECLINED;  // (most lines have no "$" at all)
        }
        const auto split = movari::split_request_line_suffix(r->the_request);
        if (!split) {
            return DECLINED;
        }
        auto *suffix =
            static_cast<request_line_suffix *>(apr_pcalloc(r->pool, sizeof(request_line_suffix)));
        suffix->user = pool_copy(r->pool, split->user);
        suffix->the_request = r->the_request;
        suffix->unparsed_uri = r->unparsed_uri;
        movari::request_state_of(r).suffix = suffix;

        // The space and the rest of the line follow the path directly; the target is parsed
        // again, as the server parses an internal redirect's.
        r->the_request =
            apr_pstrcat(r->pool, pool_copy(r->pool, split->before),
                        pool_copy(r->pool, split->after), static_cast<char *>(nullptr));
        ap_parse_uri(r, pool_copy(r->pool, split->target));
        return DECLINED;
    });
}

extern "C" int movari_settle_request_line_suffix(request_rec *r)
{
    return movari::guarded(r, [r] {
        request_line_suffix *suffix = r->prev == nullptr ? suffix_of(r) : nullptr;
        if (suffix == nullptr) {
            return DECLINED;
        }
        if (basic_login_governs(r)) {
            suffix->governed = true;
            return DECLINED;
        }
        // Elsewhere a "$" is an ordinary character of the path: the request is mapped and
        // served again as it was sent, and answered from there.
        movari::request_state_of(r).suffix = nullptr;
        r->the_request = suffix->the_request;
        // This request never reached authentication, but the server lets a redirect whose
        // configuration is its previous request's skip it: a copy of the configuration, the
        // same in all but its address, makes the server check the redirect in full.
        r->per_dir_config = movari_server_copy_dir_config(r);
        ap_internal_redirect(suffix->unparsed_uri, r);
        return DONE;
    });
}

const char *movari::request_line_user(const request_rec *r)
{
    const request_line_suffix *suffix = suffix_of(client_request(r));
    return suffix != nullptr && suffix->governed ? suffix->user : nullptr;
}
