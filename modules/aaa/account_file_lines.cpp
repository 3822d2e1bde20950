// Whole lines from the server's configuration-file reader (see account_file_lines.hpp).
#include "account_file_lines.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <unistd.h>

#include "account_file_open.hpp"
#include "module_log.hpp"

namespace {

// What the reader functions know of their file. Neither server notices a line cut short by
// a NUL byte inside it, so the text reader notes whether each chunk it read really ended
// its line (at a line feed or at the end of the file). The file is read through a buffer of
// its own, no further than the size it had when it was opened (see account_file_open.hpp).
struct line_source {
    apr_pool_t *pool;
    int fd;
    std::uint64_t left;  // bytes that may still be read from the file
    apr_status_t error;  // why the last read failed
    const char *next;    // what the buffer holds that was not handed out yet
    const char *end;
    bool ended;
    unsigned lines_ended;
    char buffer[4096];
};

// The request pool closes a file that no one closed; closing it first runs that cleanup now.
apr_status_t close_descriptor(void *source)
{
    return close(static_cast<line_source *>(source)->fd) == 0 ? APR_SUCCESS : errno;
}

apr_status_t close_source(line_source *source)
{
    return apr_pool_cleanup_run(source->pool, source, close_descriptor);
}

// False at the end of what may be read, or when the read failed (error says why).
bool refill(line_source *source)
{
    if (source->left == 0) {
        return false;
    }
    const auto want =
        static_cast<unsigned>(std::min<std::uint64_t>(sizeof source->buffer, source->left));
    long got = 0;
    do {
        got = read(source->fd, source->buffer, want);
    } while (got == -1 && errno == EINTR);
    if (got <= 0) {
        source->left = 0;
        source->error = got == 0 ? APR_SUCCESS : errno;
        return false;
    }
    source->left -= static_cast<std::uint64_t>(got);
    source->next = source->buffer;
    source->end = source->buffer + got;
    return true;
}

apr_status_t end_status(const line_source *source)
{
    return source->error != APR_SUCCESS ? source->error : APR_EOF;
}

// As fgets: up to size - 1 bytes, through the next line feed, then a terminator.
apr_status_t read_chunk(char *text, apr_size_t size, line_source *source)
{
    if (size < 2) {
        source->ended = false;  // no room for even one byte: the line cannot fit
        if (size == 1) {
            text[0] = '\0';
        }
        return APR_SUCCESS;
    }
    apr_size_t length = 0;
    bool line_feed = false;
    while (!line_feed && length < size - 1 && (source->next != source->end || refill(source))) {
        auto take =
            std::min(static_cast<apr_size_t>(source->end - source->next), size - 1 - length);
        if (const void *at = std::memchr(source->next, '\n', take)) {
            take = static_cast<apr_size_t>(static_cast<const char *>(at) - source->next) + 1;
            line_feed = true;
        }
        std::memcpy(text + length, source->next, take);
        source->next += take;
        length += take;
    }
    text[length] = '\0';
    if (length == 0) {
        return end_status(source);
    }
    // A chunk that filled the buffer without a line feed has not ended its line.
    source->ended = line_feed || length < size - 1;
    if (source->ended) {
        ++source->lines_ended;
    }
    return APR_SUCCESS;
}

apr_status_t read_byte(char *ch, line_source *source)
{
    if (source->next == source->end && !refill(source)) {
        return end_status(source);
    }
    *ch = *source->next++;
    return APR_SUCCESS;
}

// 2.2 and 2.4 type the reader's functions differently (2.2: int and pointer results, 2.4:
// APR statuses); each is built for the type that ap_pcfg_open_custom takes.
template <typename Result>
Result read_char(void *param, char *ch)
{
    const apr_status_t status = read_byte(ch, static_cast<line_source *>(param));
    if constexpr (std::is_same_v<Result, apr_status_t>) {
        return status;
    } else {
        return status == APR_SUCCESS ? *ch : EOF;  // as the server's own reader answers
    }
}

template <typename Result>
Result read_text(void *buffer, apr_size_t size, void *param)
{
    const apr_status_t status =
        read_chunk(static_cast<char *>(buffer), size, static_cast<line_source *>(param));
    if constexpr (std::is_same_v<Result, apr_status_t>) {
        return status;
    } else {
        return status == APR_SUCCESS ? buffer : nullptr;
    }
}

template <typename Result>
Result close_reader(void *param)
{
    return static_cast<Result>(close_source(static_cast<line_source *>(param)));
}

// One of the two is used, by the server's version; clang would warn of the other.
[[maybe_unused]] apr_status_t char_2_4(char *ch, void *param)
{
    return read_char<apr_status_t>(param, ch);
}

[[maybe_unused]] int char_2_2(void *param)
{
    char ch = 0;
    return read_char<int>(param, &ch);
}

// The reader functions that fit this server's ap_configfile_t.
template <typename Result, typename... Args>
auto char_reader(Result (*)(Args...))
{
    if constexpr (sizeof...(Args) == 2) {
        return &char_2_4;
    } else {
        return &char_2_2;
    }
}

template <typename Result, typename Size>
auto text_reader(Result (*)(void *, Size, void *))
{
    return &read_text<Result>;
}

template <typename Result>
auto closer(Result (*)(void *))
{
    return &close_reader<Result>;
}

}  // namespace

apr_status_t movari::open_account_lines(ap_configfile_t *&file, apr_pool_t *pool, const char *path)
{
    std::uint64_t size = 0;
    const int fd = movari::open_regular_file(path, size);
    if (fd == -1) {
        return errno;  // an APR status as it stands, on Windows too (not an OS error code)
    }
    auto *source = static_cast<line_source *>(apr_palloc(pool, sizeof(line_source)));
    source->pool = pool;
    source->fd = fd;
    source->left = size;
    source->error = APR_SUCCESS;
    source->next = source->end = source->buffer;
    source->ended = true;
    source->lines_ended = 0;
    apr_pool_cleanup_register(pool, source, close_descriptor, apr_pool_cleanup_null);
    file = ap_pcfg_open_custom(pool, path, source, char_reader(decltype(ap_configfile_t::getch){}),
                               text_reader(decltype(ap_configfile_t::getstr){}),
                               closer(decltype(ap_configfile_t::close){}));
    return APR_SUCCESS;
}

namespace {

// The reader's loop over the lines: each line that fits goes to each, each line too long for
// the buffer to too_long (once, by its number). Answers whether the file's end was reached
// (false when each stopped the loop or a read failed).
template <typename Each, typename TooLong>
bool each_line(ap_configfile_t *file, Each &&each, TooLong &&too_long)
{
    const auto *source = static_cast<const line_source *>(file->param);
    char line[movari::account_line_room];
    bool in_long_line = false;
    for (;;) {
        const auto status = ap_cfg_getline(line, sizeof line, file);
        const bool long_piece = status == APR_ENOSPC || (status == 0 && !source->ended);
        if (status != 0 && !long_piece) {
            return source->error == APR_SUCCESS;  // the end, unless a read failed
        }
        if (in_long_line || long_piece) {
            // Every piece of a line that does not fit is passed over, its end included.
            if (!in_long_line) {
                too_long(source->lines_ended + 1);
            }
            in_long_line = !source->ended;
            continue;
        }
        if (!each(line)) {
            return false;
        }
    }
}

}  // namespace

void movari::for_each_account_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind,
                                   const char *path, bool (*each)(const char *line, void *context),
                                   void *context)
{
    each_line(
        file, [&](const char *line) { return each(line, context); },
        [&](unsigned number) { log_long_account_line(pool, kind, path, number); });
}

bool movari::read_account_lines(ap_configfile_t *file,
                                void (*each)(const char *line, void *context),
                                void (*long_line)(unsigned number, void *context), void *context)
{
    return each_line(
        file,
        [&](const char *line) {
            each(line, context);
            return true;
        },
        [&](unsigned number) { long_line(number, context); });
}

void movari::log_long_account_line(apr_pool_t *pool, const char *kind, const char *path,
                                   unsigned number)
{
    ap_log_perror(APLOG_MARK, APLOG_ERR, 0, pool,
                  "%s %s: line %u does not fit in %u bytes and is ignored", kind, path, number,
                  static_cast<unsigned>(account_line_room - 1));
}

int movari::account_lines_descriptor(const ap_configfile_t *file)
{
    return static_cast<const line_source *>(file->param)->fd;
}
