// Opening the account files (user, group, public-access), which are read on every request:
// only a regular file is opened. A FIFO would hold the request's thread in open() until some
// writer came, and the server's own reader checks the type only once its open has returned.
#pragma once

#include "apr_file_io.h"

namespace movari {

// open(2) or a stand-in for it: a path and O_* flags give a descriptor, or -1 with errno.
using open_function = int (*)(const char *path, int flags);

int open_path(const char *path, int flags);

// A descriptor to read path from when it names a regular file; else -1 with errno set
// (EISDIR for a directory, EBADF for a file of another type). The open never waits: it is
// made non-blocking and the type is checked on the descriptor it gave, so nothing can be
// swapped in between check and open.
int open_regular_file(const char *path, open_function open_file = open_path);

// An APR file reading from the descriptor, which it takes over: it is closed whatever the
// outcome (on Windows APR reads from a handle, not from the runtime's descriptor).
apr_status_t adopt_descriptor(apr_file_t **file, int fd, apr_int32_t flags, apr_pool_t *pool);

}  // namespace movari
