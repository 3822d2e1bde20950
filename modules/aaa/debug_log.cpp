// Debug messages, written only once some directory has switched debugging on.
#include "debug_log.hpp"

#include "module_log.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> debug_mode{0};

__attribute__((format(printf, 3, 0))) void log_formatted(request_rec *r, int level,
                                                         const char *format, va_list args)
{
    char text[2048];  // longer messages are cut
    std::vsnprintf(text, sizeof text, format, args);
    // The text goes to the logger as data: a "%" in a user name must not be read as a format.
    ap_log_rerror(APLOG_MARK, level, 0, r, "%s", text);
}
}  // namespace

void movari::enable_debug_mode()
{
    debug_mode.store(1);
}

void movari::debug_log(request_rec *r, const char *format, ...)
{
    if (debug_mode.load() == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    log_formatted(r, APLOG_ERR, format, args);
    va_end(args);
}

void movari::debug_decision(request_rec *r, const char *format, ...)
{
    if (debug_mode.load() == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    log_formatted(r, APLOG_DEBUG, format, args);
    va_end(args);
}
