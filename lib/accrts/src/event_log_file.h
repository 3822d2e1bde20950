// What the event log needs from the platform: the local time and an append-only file.
#pragma once

#include <cstddef>
#include <ctime>

namespace accrts_detail {

// The current local time, as localtime() gives it (zeroed when it cannot be had).
void system_local_time(std::tm &now) noexcept;

// Opens the named file (UTF-8, through the runtime's UTF-8 open) write-only for appending,
// shared with other readers and writers and not inherited by child processes; with create,
// also creates it when missing. Returns a runtime file number, or -1 with errno set.
int open_for_append(const char *name, bool create) noexcept;

// Writes all the bytes at the end of the file; errors are ignored.
void append_bytes(int file, const char *bytes, std::size_t size) noexcept;

void close_file(int file) noexcept;

}  // namespace accrts_detail
