// The user and group files, read line by line through the server's configuration-file
// reader, whole lines only. The reader cuts a line that does not fit its buffer: 2.2 hands
// the rest out as further lines and 2.4 stops with APR_ENOSPC, so a piece of a long line
// could pass for an account or group line of its own, or every later line could be lost.
// Here a line that does not fit is skipped whole (and logged) and reading goes on after it.
#pragma once

#include "httpd.h"
#include "http_config.h"

namespace movari {

// The reader's line buffer.
constexpr apr_size_t account_line_room = 8192;

// Opens path for the server's reader, when it is a regular file (see account_file_open.hpp):
// the open's APR status: EISDIR for a directory, APR_EBADF for another type of file (as the
// server's reader answers after its own open), EFBIG for one above the size limit. The reader
// functions are the module's own, so that they can tell whether each chunk they hand out
// ended its line, and read no further than the file's size at the open; the line rules are
// the server's.
apr_status_t open_account_lines(ap_configfile_t *&file, apr_pool_t *pool, const char *path);

// Calls each(line) for every line of a file from open_account_lines that fits, with the
// reader's own trimming; stops early when each answers false. kind and path name the file
// in the message about a long line. The file stays open; the caller closes it.
void for_each_account_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind,
                           const char *path, bool (*each)(const char *line, void *context),
                           void *context);

template <typename Each>
void for_each_account_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind,
                           const char *path, Each &&each)
{
    for_each_account_line(
        pool, file, kind, path,
        [](const char *line, void *context) { return (*static_cast<Each *>(context))(line); },
        &each);
}

// The same over the whole file, for a reading to keep: each long line is handed to
// long_line (its number) instead of being logged, so that the message can be logged again
// whenever the reading is used. Answers whether the file was read to its end.
bool read_account_lines(ap_configfile_t *file, void (*each)(const char *line, void *context),
                        void (*long_line)(unsigned number, void *context), void *context);

// The message for a long line, as a scan logs it.
void log_long_account_line(apr_pool_t *pool, const char *kind, const char *path, unsigned number);

// The descriptor a file from open_account_lines reads (to stamp it, account_file_stamp.hpp).
int account_lines_descriptor(const ap_configfile_t *file);

}  // namespace movari
