// The "$name" suffix of the request target. It is cut before the server translates the
// target: cut later, the file served would be the one the shortened path names while the
// sections, handlers and rewrite rules were chosen for the path with the suffix.
#include "request_line_user.h"

#include <cstring>

#include "module_support.hpp"
#include "require_lines.h"

#include "apr_strings.h"
#include "http_protocol.h"
#include "http_request.h"

namespace {

// What the cut took away, kept with the request that came from the client.
struct request_line_suffix {
    const char *user;          // the text between the "$" and the end of the target
    const char *the_request;   // the request line as sent
    const char *unparsed_uri;  // the target as sent
    bool governed;             // the shortened path's Basic login is this module's
};

request_line_suffix *suffix_of(const request_rec *r)
{
    return static_cast<request_line_suffix *>(ap_get_module_config(r->request_config, &auth_movari_module));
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
    if (!movari_require_lines(r, &lines) || lines == nullptr) {
        return false;
    }
    bool applies = false;
    const auto *line = reinterpret_cast<const require_line *>(lines->elts);
    for (int i = 0; i < lines->nelts && !applies; ++i) {
        applies = movari_line_applies(line[i].method_mask, r->method_number) != 0;
    }
    const char *type = ap_auth_type(r);
    return applies && type != nullptr && movari::ascii_iequal(type, "Basic") && !movari::config_of(r)->disable_basic;
}

}  // namespace

extern "C" int movari_take_request_line_suffix(request_rec *r)
{
    return movari::guarded(r, [r] {
        // Only the request line the client sent; a redirect shares that line.
        if (r->main != nullptr || r->prev != nullptr || r->the_request == nullptr) {
            return DECLINED;
        }
        const char *line = r->the_request;
        const char *target = std::strchr(line, ' ');
        if (target == nullptr) {
            return DECLINED;
        }
        ++target;
        // Without a space after the target (a line without a protocol) nothing is cut.
        const char *target_end = std::strchr(target, ' ');
        if (target_end == nullptr) {
            return DECLINED;
        }
        // The suffix ends the path: a "$" in the query string ("?$top=5") is the query's.
        const char *path_end = static_cast<const char *>(std::memchr(target, '?', static_cast<std::size_t>(target_end - target)));
        if (path_end == nullptr) {
            path_end = target_end;
        }
        const char *dollar = nullptr;
        for (const char *c = target; c < path_end; ++c) {
            if (*c == '$') {
                dollar = c;
            }
        }
        if (dollar == nullptr) {
            return DECLINED;
        }

        auto *suffix = static_cast<request_line_suffix *>(apr_pcalloc(r->pool, sizeof(request_line_suffix)));
        suffix->user = apr_pstrmemdup(r->pool, dollar + 1, static_cast<apr_size_t>(target_end - dollar - 1));
        suffix->the_request = line;
        suffix->unparsed_uri = r->unparsed_uri;
        ap_set_module_config(r->request_config, &auth_movari_module, suffix);

        // The space and the rest of the line follow the path directly; the target is parsed
        // again, as the server parses an internal redirect's.
        r->the_request = apr_pstrcat(r->pool, apr_pstrmemdup(r->pool, line, static_cast<apr_size_t>(dollar - line)),
                                     target_end, static_cast<char *>(nullptr));
        ap_parse_uri(r, apr_pstrmemdup(r->pool, target, static_cast<apr_size_t>(dollar - target)));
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
        ap_set_module_config(r->request_config, &auth_movari_module, nullptr);
        r->the_request = const_cast<char *>(suffix->the_request);
        ap_internal_redirect(suffix->unparsed_uri, r);
        return DONE;
    });
}

const char *movari_request_line_user(const request_rec *r)
{
    const request_line_suffix *suffix = suffix_of(client_request(r));
    return suffix != nullptr && suffix->governed ? suffix->user : nullptr;
}
