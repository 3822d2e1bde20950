// Debug messages, written only once some directory has switched debugging on.
#include "debug_log.h"

#include "module_support.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> debug_mode{0};
}

extern "C" void enable_debug_mode(void)
{
    debug_mode.store(1);
}

extern "C" void debug_log(request_rec *r, const char *format, ...)
{
    if (debug_mode.load() == 0) {
        return;
    }
    char text[2048];  // longer messages are cut
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes to the logger as data: a "%" in a user name must not be read as a format.
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 1, r, "%s", text);
}
