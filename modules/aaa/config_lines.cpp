// Whole lines from the server's configuration-file reader (see config_lines.hpp).
#include "config_lines.hpp"

#include "module_support.hpp"

namespace {

// Neither server notices a line cut short by a NUL byte inside it, so the watch sits
// between the reader and its file and notes whether each chunk read really ended its line
// (at a line feed or at the end of the file).
using getstr_fn = decltype(ap_configfile_t::getstr);

struct line_watch {
    getstr_fn getstr;
    void *param;
    bool ended;
    unsigned lines_ended;
};

// 2.2 and 2.4 type the reader's function differently; the template takes either.
template <typename Result, typename Size>
Result watched_getstr(void *buf, Size size, void *param)
{
    auto *watch = static_cast<line_watch *>(param);
    char *text = static_cast<char *>(buf);
    if (size < 2) {
        watch->ended = false;  // no room for even one byte: the line cannot fit
        return watch->getstr(buf, size, watch->param);
    }
    // The reader stores its terminator right after what it read, so it lands in the last
    // byte exactly when the chunk filled the buffer, NUL bytes inside the chunk or not.
    text[size - 1] = 'x';
    Result result = watch->getstr(buf, size, watch->param);
    const bool filled = text[size - 1] == '\0';
    watch->ended = !filled || text[size - 2] == '\n';
    if (watch->ended) {
        ++watch->lines_ended;
    }
    return result;
}

template <typename Result, typename Size>
getstr_fn watcher_for(Result (*)(void *, Size, void *))
{
    return &watched_getstr<Result, Size>;
}

void start_watch(ap_configfile_t *file, line_watch &watch)
{
    watch = line_watch{file->getstr, file->param, true, 0};
    file->getstr = watcher_for(file->getstr);
    file->param = &watch;
}

void end_watch(ap_configfile_t *file, const line_watch &watch)
{
    file->getstr = watch.getstr;
    file->param = watch.param;
}

}  // namespace

void movari::for_each_config_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind, const char *path,
                                  bool (*each)(const char *line, void *context), void *context)
{
    line_watch watch{};
    start_watch(file, watch);
    char line[config_line_room];
    bool in_long_line = false;
    for (;;) {
        const auto status = ap_cfg_getline(line, sizeof line, file);
        const bool too_long = status == APR_ENOSPC || (status == 0 && !watch.ended);
        if (status != 0 && !too_long) {
            break;  // end of the file, or it cannot be read further
        }
        if (in_long_line || too_long) {
            // Every piece of a line that does not fit is passed over, its end included.
            if (!in_long_line) {
                ap_log_perror(APLOG_MARK, APLOG_ERR, 0, pool, "%s %s: line %u does not fit in %u bytes and is ignored",
                              kind, path, watch.lines_ended + 1, static_cast<unsigned>(config_line_room - 1));
            }
            in_long_line = !watch.ended;
            continue;
        }
        if (!each(line, context)) {
            break;
        }
    }
    end_watch(file, watch);
}
