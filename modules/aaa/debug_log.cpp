// Debug messages, written only once some directory has switched debugging on.
#include "debug_log.hpp"

#include "module_log.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> debug_mode{0};
}

void movari::enable_debug_mode()
{
    debug_mode.store(1);
}

void movari::debug_log(request_rec *r, const char *format, ...)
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
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "%s", text);
}
