// The group file: "group: member member ..." lines, read once per change of the file.
#pragma once

#include "apr_tables.h"
#include "httpd.h"

namespace movari {

// The groups whose lines list user (byte for byte): a table in the request's pool keyed by
// group name (keys compare without regard to letter case), value "in". Empty when the file
// lists the user nowhere; null when the file cannot be opened, after logging why. Within one
// request the same user and path give the same table again, without a second reading (nor
// a second message): the public-access check and the require lines share it.
apr_table_t *load_user_groups(request_rec *r, const char *user, const char *path);

}  // namespace movari
