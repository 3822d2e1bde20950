// The lines of a file read through the server's configuration-file reader, whole lines
// only. The reader cuts a line that does not fit its buffer: 2.2 hands the rest out as
// further lines and 2.4 stops with APR_ENOSPC, so a piece of a long line could pass for an
// account or group line of its own, or every later line could be lost. Here a line that
// does not fit is skipped whole (and logged) and reading goes on after it.
#pragma once

#include "httpd.h"
#include "http_config.h"

namespace movari {

// The reader's line buffer.
constexpr apr_size_t config_line_room = 8192;

// Calls each(line) for every line that fits, with the reader's own trimming; stops early
// when each answers false. kind and path name the file in the message about a long line.
// The file stays open; the caller closes it.
void for_each_config_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind, const char *path,
                          bool (*each)(const char *line, void *context), void *context);

template <typename Each>
void for_each_config_line(apr_pool_t *pool, ap_configfile_t *file, const char *kind, const char *path, Each &&each)
{
    for_each_config_line(
        pool, file, kind, path,
        [](const char *line, void *context) { return (*static_cast<Each *>(context))(line); }, &each);
}

}  // namespace movari
