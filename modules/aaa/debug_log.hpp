// Debug messages: off until a request under a section with MovariAuthDebug On turns them
// on, then on for every section for the rest of the process.
#pragma once

#include "httpd.h"

namespace movari {

// Switches debug messages on for good; only ever set, so an atomic store is all it needs.
void enable_debug_mode();

// Logs the formatted text (cut at 2,047 bytes) against r, while debug mode is on.
void debug_log(request_rec *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace movari
