// The auth-checker hook over the location's require lines.
#include "module_support.hpp"
#include "require_lines.h"

namespace {

int check(request_rec *r)
{
    const apr_array_header_t *lines = nullptr;
    if (!movari_require_lines(r, &lines)) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (lines == nullptr || lines->nelts == 0) {
        return OK;
    }
    const auto *line = reinterpret_cast<const require_line *>(lines->elts);
    for (int i = 0; i < lines->nelts; ++i) {
        // Lines that apply to this method are not decided here yet: other modules may.
        if (movari_line_applies(line[i].method_mask, r->method_number)) {
            return DECLINED;
        }
    }
    return OK;
}

}  // namespace

extern "C" int movari_require_auth_type(request_rec *r, const apr_array_header_t *lines)
{
    (void)r;
    (void)lines;
    return OK;
}

extern "C" int check_require_lines(request_rec *r)
{
    return movari::guarded(r, [r] { return check(r); });
}
