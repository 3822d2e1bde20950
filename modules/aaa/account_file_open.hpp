// Opening the account files (user, group, public-access), which are read on every request:
// only a regular file is opened. A FIFO would hold the request's thread in open() until some
// writer came, and the server's own reader checks the type only once its open has returned.
// A file is read no further than the size it had when it was opened, so that neither a file
// that grows while it is read nor one whose size says less than its reads give (as the
// kernel's own files do) can hold a request for longer than its size takes.
#pragma once

#include <cstdint>

namespace movari {

// The largest account file that is read (64 MiB): a larger one counts as unreadable (EFBIG),
// so that no request reads for long through a huge or sparse file.
constexpr std::uint64_t account_file_size_limit = std::uint64_t{64} << 20;

// open(2) or a stand-in for it: a path and O_* flags give a descriptor, or -1 with errno.
using open_function = int (*)(const char *path, int flags);

int open_path(const char *path, int flags);

// A descriptor to read path from when it names a regular file; else -1 with errno set (EISDIR
// for a directory; EBADF for a file of another type, or one that the kernel makes as it is
// read, on /proc or /sys; EFBIG for one above account_file_size_limit). size is the file's
// size at the open: read no further. The open never waits: it is made non-blocking and the
// type is checked on the descriptor it gave, so nothing can be swapped in between check and
// open.
int open_regular_file(const char *path, std::uint64_t &size, open_function open_file = open_path);

}  // namespace movari
