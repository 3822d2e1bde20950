// Debug messages: off until a request under a section with MovariAuthDebug On turns them
// on, then on for every section for the rest of the process.
#pragma once

#include "httpd.h"

namespace movari {

// Switches debug messages on for good; only ever set, so an atomic store is all it needs.
void enable_debug_mode();

// Logs the formatted text (cut at 2,047 bytes) against r, while debug mode is on.
void debug_log(request_rec *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

// One decision about the request (where its user came from, what a check answered), at
// debug level: written while debug mode is on and the server's LogLevel lets the module's
// debug lines through. Never a password, a secret or a digest; names go in as arguments.
void debug_decision(request_rec *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace movari
