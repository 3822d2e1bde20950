// Whole lines from the server's configuration-file reader (see config_lines.hpp).
#include "config_lines.hpp"

#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "account_file_open.hpp"
#include "module_log.hpp"

#include "apr_file_io.h"
#include "apr_portable.h"

namespace {

// What the reader functions know of their file. Neither server notices a line cut short by
// a NUL byte inside it, so the text reader notes whether each chunk it read really ended
// its line (at a line feed or at the end of the file).
struct line_source {
    apr_file_t *file;
    bool ended;
    unsigned lines_ended;
};

// The request pool closes a file that no one closed; closing it first runs that cleanup now.
apr_status_t close_file(void *file)
{
    return apr_file_close(static_cast<apr_file_t *>(file));
}

apr_status_t close_source(line_source *source)
{
    return apr_pool_cleanup_run(apr_file_pool_get(source->file), source->file, close_file);
}

apr_status_t read_chunk(char *text, apr_size_t size, line_source *source)
{
    if (size < 2) {
        source->ended = false;  // no room for even one byte: the line cannot fit
        return apr_file_gets(text, static_cast<int>(size), source->file);
    }
    // The reader stores its terminator right after what it read, so it lands in the last
    // byte exactly when the chunk filled the buffer, NUL bytes inside the chunk or not.
    text[size - 1] = 'x';
    const apr_status_t status = apr_file_gets(text, static_cast<int>(size), source->file);
    const bool filled = text[size - 1] == '\0';
    source->ended = !filled || text[size - 2] == '\n';
    if (source->ended) {
        ++source->lines_ended;
    }
    return status;
}

// 2.2 and 2.4 type the reader's functions differently (2.2: int and pointer results, 2.4:
// APR statuses); each is built for the type that ap_pcfg_open_custom takes.
template <typename Result>
Result read_char(void *param, char *ch)
{
    const apr_status_t status = apr_file_getc(ch, static_cast<line_source *>(param)->file);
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

apr_status_t movari::open_config_lines(ap_configfile_t *&file, apr_pool_t *pool, const char *path)
{
    int fd = movari::open_regular_file(path);
    if (fd == -1) {
        return APR_FROM_OS_ERROR(errno);
    }
    apr_file_t *handle = nullptr;
    const apr_status_t status =
        movari::adopt_descriptor(&handle, fd, APR_FOPEN_READ | APR_FOPEN_BUFFERED, pool);
    if (status != APR_SUCCESS) {
        return status;
    }
    apr_pool_cleanup_register(pool, handle, close_file, apr_pool_cleanup_null);
    auto *source = static_cast<line_source *>(apr_pcalloc(pool, sizeof(line_source)));
    source->file = handle;
    source->ended = true;
    file = ap_pcfg_open_custom(pool, path, source, char_reader(decltype(ap_configfile_t::getch){}),
                               text_reader(decltype(ap_configfile_t::getstr){}),
                               closer(decltype(ap_configfile_t::close){}));
    return APR_SUCCESS;
}

void movari::for_each_config_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind,
                                  const char *path, bool (*each)(const char *line, void *context),
                                  void *context)
{
    const auto *source = static_cast<const line_source *>(file->param);
    char line[config_line_room];
    bool in_long_line = false;
    for (;;) {
        const auto status = ap_cfg_getline(line, sizeof line, file);
        const bool too_long = status == APR_ENOSPC || (status == 0 && !source->ended);
        if (status != 0 && !too_long) {
            break;  // end of the file, or it cannot be read further
        }
        if (in_long_line || too_long) {
            // Every piece of a line that does not fit is passed over, its end included.
            if (!in_long_line) {
                ap_log_perror(APLOG_MARK, APLOG_ERR, 0, pool,
                              "%s %s: line %u does not fit in %u bytes and is ignored", kind, path,
                              source->lines_ended + 1, static_cast<unsigned>(config_line_room - 1));
            }
            in_long_line = !source->ended;
            continue;
        }
        if (!each(line, context)) {
            break;
        }
    }
}
