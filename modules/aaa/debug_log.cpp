// Debug messages: off until a request under a directory with MovariAuthDebug On turns them
// on, then on for every directory for the rest of the process.
#include "module_support.hpp"
#include "process_flags.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> debug_mode{0};
}

void movari::enable_debug_mode() noexcept
{
    debug_mode.store(1);
}

bool movari::debug_mode_enabled() noexcept
{
    return debug_mode.load() != 0;
}

extern "C" void debug_log(request_rec *r, const char *format, ...)
{
    if (!movari::debug_mode_enabled()) {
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
