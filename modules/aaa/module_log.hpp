// The module's logging context: 2.4 tags every line a file of the module logs with the
// module's name; 2.2 has no such tag.
#pragma once

#include "auth_movari.h"

#include "http_log.h"

#ifdef APLOG_USE_MODULE
APLOG_USE_MODULE(auth_movari);
#endif
