/*
 * The event log: a small append-only text file, "Admin\at_log.wri" under the folder set
 * with event_log_set_root (the server's root) or else under the process's current
 * directory, for rare operational problems that belong to the administrator rather than to
 * the server's error log. Each message is stamped with the local time; identical
 * messages in a row are counted and written once more, with the count, when a different
 * message arrives.
 *
 * Callable from C and C++, from any thread, never throws. The writer has a lock of its own,
 * held for a whole call and taken last: callers may hold locks of their own when they call.
 */
#ifndef EVENT_LOG_H
#define EVENT_LOG_H

#include <stdarg.h>
#include <time.h>

#ifdef __cplusplus
#define EVENT_LOG_NOEXCEPT noexcept
extern "C" {
#else
#define EVENT_LOG_NOEXCEPT
#endif

#if defined(__MINGW_PRINTF_FORMAT)
#define EVENT_LOG_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define EVENT_LOG_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define EVENT_LOG_FORMAT(f, a)
#endif

/* The file's name, relative to the root folder, as the runtime's UTF-8 open takes it. */
#define EVENT_LOG_FILE_NAME "Admin\\at_log.wri"

/* The longest root folder name that event_log_set_root takes, in bytes. */
#define EVENT_LOG_ROOT_MAX 1023

/*
 * Sets the folder (UTF-8) that the file's name is relative to, for every later message:
 * a daemon's current directory is rarely the place for it. NULL or "" means the current
 * directory again. Returns 1, or -ENAMETOOLONG for a name longer than EVENT_LOG_ROOT_MAX,
 * which leaves the folder as it was. The previous line and its repeats are kept.
 */
int event_log_set_root(const char *root) EVENT_LOG_NOEXCEPT;

/*
 * Formats the message printf-style, at most 490 bytes of it, and appends it to the file
 * after a 21-byte "[Www Mmm dd hh:mm:ss]" prefix. The message brings its own line end.
 * Returns 1 when it was written or counted as a repeat, and minus the errno of the failed
 * open when the file cannot be opened (-2 when the directory Admin does not exist); the
 * directory is never created. errno is as it was on entry, on every path.
 */
int event_log_printf(const char *format, ...) EVENT_LOG_NOEXCEPT EVENT_LOG_FORMAT(1, 2);
int event_log_vprintf(const char *format, va_list args) EVENT_LOG_NOEXCEPT EVENT_LOG_FORMAT(1, 0);

/* Where the writer takes the current local time from: fills *now as localtime() would. */
typedef void (*event_log_clock_fn)(struct tm *now);

/* For tests: replaces the clock (NULL: the system's local time again); returns the former
 * one, NULL when it was the system's. */
event_log_clock_fn event_log_set_clock(event_log_clock_fn clock) EVENT_LOG_NOEXCEPT;

/* For tests: forgets the previous line and any pending repeats, as at process start. */
void event_log_forget(void) EVENT_LOG_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* EVENT_LOG_H */
