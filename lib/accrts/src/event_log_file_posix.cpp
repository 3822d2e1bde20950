// The event log's file and clock on POSIX systems.
#include "event_log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "utf8_paths.h"

namespace accrts_detail {

void system_local_time(std::tm &now) noexcept
{
    const std::time_t seconds = std::time(nullptr);
    if (localtime_r(&seconds, &now) == nullptr) {
        std::memset(&now, 0, sizeof now);
    }
}

int open_for_append(const char *name, bool create) noexcept
{
    // Close-on-exec: a child that a request thread starts meanwhile gets no copy.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
    return utf8_open(name, flags, UTF8_SHARE_DENY_NONE, 0666);
}

void append_bytes(int file, const char *bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void close_file(int file) noexcept
{
    close(file);
}

}  // namespace accrts_detail
