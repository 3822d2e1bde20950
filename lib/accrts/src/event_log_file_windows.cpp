// The event log's file and clock on Windows.
#include "event_log_file.h"

#include <fcntl.h>
#include <io.h>

#include <climits>
#include <cstring>

#include "utf8_paths.h"

namespace accrts_detail {

void system_local_time(std::tm &now) noexcept
{
    const std::time_t seconds = std::time(nullptr);
    if (localtime_s(&now, &seconds) != 0) {
        std::memset(&now, 0, sizeof now);
    }
}

int open_for_append(const char *name, bool create) noexcept
{
    // Not inherited: a child that a request thread starts meanwhile gets no copy.
    const int flags = _O_WRONLY | _O_APPEND | _O_NOINHERIT | (create ? _O_CREAT : 0);
    return utf8_open(name, flags, UTF8_SHARE_DENY_NONE, 0666);
}

void append_bytes(int file, const char *bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = _write(file, bytes, chunk);
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void close_file(int file) noexcept
{
    _close(file);
}

}  // namespace accrts_detail
