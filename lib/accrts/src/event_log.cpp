// The event log writer: time-stamped lines appended to one file, with identical messages
// in a row counted instead of written.
#include "event_log.h"

#include <errno.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "event_log_file.h"

namespace {

constexpr std::size_t line_bytes = 512;     // a line and its terminator
constexpr std::size_t prefix_bytes = 21;    // "[Www Mmm dd hh:mm:ss]"
constexpr std::size_t stamp_bytes = 20;     // the prefix without its "]"
constexpr std::size_t message_bytes = 490;  // the most of a message that is kept
static_assert(prefix_bytes + message_bytes + 1 == line_bytes, "a line fills its buffer");

// The writer's own lock; nothing else is taken while it is held. It guards the state below.
std::mutex log_mutex;
char previous_line[line_bytes];
// Set once a line has been written: before that nothing counts as a repeat, not even an
// empty message (the empty previous line would otherwise match it and lose it).
bool has_previous = false;
int repeat_count = 0;
// The folder the file's name is relative to; empty: the current directory.
char root_folder[EVENT_LOG_ROOT_MAX + 1];

std::atomic<event_log_clock_fn> clock_override{nullptr};

// Restores the caller's errno on every way out of a call.
struct errno_keeper {
    int saved = errno;
    ~errno_keeper()
    {
        errno = saved;
    }
};

const char *name_of(int index, const char *const *names, int count)
{
    return index >= 0 && index < count ? names[index] : "???";
}

void put_two_digits(char *out, int value)
{
    const int v = value < 0 || value > 99 ? 0 : value;
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// "[Www Mmm dd hh:mm:ss]": the first 19 characters of the runtime's ctime text in brackets,
// always in English and with a zero before a single-digit day.
void write_prefix(const std::tm &now, char *out)
{
    static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out[0] = '[';
    std::memcpy(out + 1, name_of(now.tm_wday, weekdays, 7), 3);
    out[4] = ' ';
    std::memcpy(out + 5, name_of(now.tm_mon, months, 12), 3);
    out[8] = ' ';
    put_two_digits(out + 9, now.tm_mday);
    out[11] = ' ';
    put_two_digits(out + 12, now.tm_hour);
    out[14] = ':';
    put_two_digits(out + 15, now.tm_min);
    out[17] = ':';
    put_two_digits(out + 18, now.tm_sec);
    out[20] = ']';
}

void current_time(std::tm &now)
{
    const event_log_clock_fn clock = clock_override.load();
    std::memset(&now, 0, sizeof now);
    if (clock != nullptr) {
        clock(&now);
    } else {
        accrts_detail::system_local_time(now);
    }
}

// The note on a line repeated more than once replaces everything from its first line feed
// (or goes at its end), cut where it would pass the buffer.
void add_repeat_note(char *line, int count)
{
    char *feed = std::strchr(line, '\n');
    const std::size_t at =
        feed != nullptr ? static_cast<std::size_t>(feed - line) : std::strlen(line);
    std::snprintf(line + at, line_bytes - at, " (repeated %d times)\n", count);
}

// Opens the file under the root folder, as the writer's sequence of opens asks.
int open_log_file(bool create)
{
    if (root_folder[0] == '\0') {
        return accrts_detail::open_for_append(EVENT_LOG_FILE_NAME, create);
    }
    char name[sizeof root_folder + sizeof EVENT_LOG_FILE_NAME + 1];
    std::snprintf(name, sizeof name, "%s/%s", root_folder, EVENT_LOG_FILE_NAME);
    return accrts_detail::open_for_append(name, create);
}

void append_line(int file, const char *line)
{
    accrts_detail::append_bytes(file, line, std::strlen(line));
}

}  // namespace

extern "C" int event_log_vprintf(const char *format, va_list args) noexcept
{
    errno_keeper keep_errno;
    std::lock_guard<std::mutex> hold(log_mutex);

    char line[line_bytes];
    std::tm now;
    current_time(now);
    write_prefix(now, line);
    if (format == nullptr ||
        std::vsnprintf(line + prefix_bytes, message_bytes + 1, format, args) < 0) {
        line[prefix_bytes] = 0;
    }

    if (has_previous && std::strcmp(line + prefix_bytes, previous_line + prefix_bytes) == 0) {
        std::memcpy(previous_line, line, stamp_bytes);
        if (repeat_count < INT_MAX) {
            ++repeat_count;
        }
        return 1;
    }

    int file = open_log_file(false);
    if (file == -1 && errno == ENOENT) {
        file = open_log_file(true);
    }
    if (file == -1) {
        return -errno;
    }
    if (repeat_count > 0) {
        if (repeat_count > 1) {
            add_repeat_note(previous_line, repeat_count);
        }
        append_line(file, previous_line);
        repeat_count = 0;
    }
    append_line(file, line);
    std::memcpy(previous_line, line, std::strlen(line) + 1);
    has_previous = true;
    accrts_detail::close_file(file);
    return 1;
}

extern "C" int event_log_printf(const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int result = event_log_vprintf(format, args);
    va_end(args);
    return result;
}

extern "C" int event_log_set_root(const char *root) noexcept
{
    const std::size_t length = root != nullptr ? std::strlen(root) : 0;
    if (length > EVENT_LOG_ROOT_MAX) {
        return -ENAMETOOLONG;
    }
    std::lock_guard<std::mutex> hold(log_mutex);
    std::memcpy(root_folder, length > 0 ? root : "", length);
    root_folder[length] = '\0';
    return 1;
}

extern "C" event_log_clock_fn event_log_set_clock(event_log_clock_fn clock) noexcept
{
    return clock_override.exchange(clock);
}

extern "C" void event_log_forget(void) noexcept
{
    std::lock_guard<std::mutex> hold(log_mutex);
    std::memset(previous_line, 0, sizeof previous_line);
    has_previous = false;
    repeat_count = 0;
}
