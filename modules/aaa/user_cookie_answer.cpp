// The lmuser cookie on the answer. The server sends headers_out only with a successful
// answer, so a cookie set for a user whose password then fails never reaches the browser.
#include "user_cookie_answer.hpp"

#include "user_cookie.hpp"

#include "apr_strings.h"

void movari::set_user_cookie(request_rec *r)
{
    if (r->user == nullptr) {
        return;
    }
    const std::optional<std::string_view> carried = user_cookie_name(r->user);
    if (!carried) {
        return;
    }
    const char *name = apr_pstrmemdup(r->pool, carried->data(), carried->size());
    apr_table_addn(r->headers_out, "Set-Cookie",
                   apr_psprintf(r->pool, "%s=%s; path=/", "lmuser", name));
    apr_table_setn(r->notes, "cookie", name);
}
