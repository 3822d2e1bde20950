/* The public headers as C code sees them: they compile as C99 and link against the library. */
#include "event_log.h"
#include "module_lock.h"

int c_api_event_log_links(void);

int c_api_event_log_links(void)
{
    module_lock_acquire();
    module_lock_release();
    return event_log_set_clock(NULL) == NULL && event_log_set_root(NULL) == 1;
}
