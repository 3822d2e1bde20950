// The public-access file: users and groups let in without a password, one per line.
#pragma once

#include "httpd.h"

namespace movari {

// Whether the request's user may enter without a password; never the administrator.
bool user_is_public(request_rec *r);

}  // namespace movari
