/* Which require lines apply to a request's method. One rule for mod_auth_movari2 and for
 * mod_require22, so that the module that asks for a login and the one that decides who
 * may enter can never disagree about a request. Included by C files (the C++ side of the
 * module includes it through require_lines.cpp). */
#ifndef MOVARI_REQUIRE_LINE_APPLIES_H
#define MOVARI_REQUIRE_LINE_APPLIES_H

#include "httpd.h"
#include "http_core.h"

/* A line applies when its method mask has the bit of the method's number. A method
 * without a bit of its own (a number outside the 64-bit mask) always applies, so that it
 * is never let through without a login. The shift is done unsigned: bit 63 is a method
 * like the others. */
static APR_INLINE int movari_require_line_applies(apr_int64_t method_mask, int method_number)
{
    if (method_number < 0 || method_number >= 64) {
        return 1;
    }
    return (((apr_uint64_t)method_mask >> method_number) & 1u) != 0;
}

/* Whether any of the lines (an array of require_line; null when there are none) applies. */
static APR_INLINE int movari_some_require_line_applies(const apr_array_header_t *lines,
                                                       int method_number)
{
    const require_line *line;
    int i;
    if (lines == NULL) {
        return 0;
    }
    line = (const require_line *)(const void *)lines->elts;
    for (i = 0; i < lines->nelts; ++i) {
        if (movari_require_line_applies(line[i].method_mask, method_number)) {
            return 1;
        }
    }
    return 0;
}

#endif
