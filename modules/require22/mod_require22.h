/* The 2.2-style require lines that mod_require22 keeps for Apache 2.4, offered to other
 * modules as optional functions, and the note by which an authorization module tells it
 * that its lines admitted a request. */
#ifndef MOD_REQUIRE22_H
#define MOD_REQUIRE22_H

#include "httpd.h"
#include "apr_optional.h"

/* The request location's require lines (an array of require_line, in configuration order),
 * or NULL when no section that applies has any. */
APR_DECLARE_OPTIONAL_FN(const apr_array_header_t *, require22_requires, (request_rec * r));

/* Nonzero when mod_authz_core is loaded beside mod_require22 and some of its lines apply
 * to the request's location: an auth checker that admits the request then sets
 * REQUIRE22_ADMITTED_NOTE and declines, so that 2.4's lines are applied too. */
APR_DECLARE_OPTIONAL_FN(int, require22_authz_core_applies, (request_rec * r));

/* A request note, set (to any value) by the auth checker that applied the require lines
 * and admitted the request's user. mod_require22's authorization provider answers
 * "granted" for the lines it stands for only when the note is set. */
#define REQUIRE22_ADMITTED_NOTE "require22-admitted"

#endif
