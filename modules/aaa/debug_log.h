/* Debug messages: off until a request under a directory with MovariAuthDebug On turns
 * them on, then on for every directory for the rest of the process. */
#ifndef MOVARI_DEBUG_LOG_H
#define MOVARI_DEBUG_LOG_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switches debug messages on for good; only ever set, so an atomic store is all it needs. */
void enable_debug_mode(void);

/* Logs the formatted text (cut at 2,047 bytes) against r, while debug mode is on. */
void debug_log(request_rec *r, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
