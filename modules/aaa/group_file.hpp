// The group file: "group: member member ..." lines, read anew on every call.
#pragma once

#include "apr_pools.h"
#include "apr_tables.h"

namespace movari {

// The groups whose lines list user (byte for byte): a table in pool keyed by group name
// (keys compare without regard to letter case), value "in". Empty when the file lists the
// user nowhere; null when the file cannot be opened.
apr_table_t *load_user_groups(apr_pool_t *pool, const char *user, const char *path);

}  // namespace movari
