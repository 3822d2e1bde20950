/* The 2.2-style require lines that mod_require22 keeps for Apache 2.4, offered to other
 * modules as an optional function. */
#ifndef MOD_REQUIRE22_H
#define MOD_REQUIRE22_H

#include "httpd.h"
#include "apr_optional.h"

/* The request location's require lines (an array of require_line, in configuration order),
 * or NULL when no section that applies has any. */
APR_DECLARE_OPTIONAL_FN(const apr_array_header_t *, require22_requires, (request_rec * r));

#endif
