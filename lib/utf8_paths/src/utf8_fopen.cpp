// fopen() by UTF-8 name, on top of utf8_open.
#include "utf8_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#ifdef _WIN32
#include <io.h>
// Opens a stream in two steps: the mode string is parsed into open flags and a matching fdopen
// mode, then utf8_open gives a descriptor for fdopen to wrap. A bad mode fails with EINVAL before
// any file is touched. Once fdopen succeeds, the stream owns the descriptor.
#define utf8_paths_fdopen _fdopen
#define utf8_paths_close _close
#else
#include <unistd.h>
#define utf8_paths_fdopen fdopen
#define utf8_paths_close close
#endif

namespace {

struct stream_mode {
    int flags;
    const char *fdopen_mode;  // always binary, for runtimes that default to text
};

// "r", "w" or "a", then "+", "b" and "t" in any order. False for anything else.
bool parse_stream_mode(const char *mode, stream_mode &out)
{
    if (mode[0] == 0) {
        return false;
    }
    bool update = false;
    // Repeats are accepted, and "t" has no effect: "rt" gives O_RDONLY with "rb", and "w+t" gives
    // O_RDWR | O_CREAT | O_TRUNC with "w+b".
    for (const char *p = mode + 1; *p != 0; ++p) {
        if (*p == '+') {
            update = true;
        } else if (*p != 'b' && *p != 't') {
            return false;
        }
    }
    switch (mode[0]) {
    case 'r':
        out = update ? stream_mode{O_RDWR, "r+b"} : stream_mode{O_RDONLY, "rb"};
        return true;
    case 'w':
        out = {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, update ? "w+b" : "wb"};
        return true;
    case 'a':
        out = {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND, update ? "a+b" : "ab"};
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" FILE *utf8_fopen(const char *name, const char *mode) noexcept
{
    stream_mode parsed{};
    if (!parse_stream_mode(mode, parsed)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = utf8_open(name, parsed.flags, UTF8_SHARE_DENY_NONE, 0666);
    if (fd == -1) {
        return nullptr;
    }
    FILE *stream = utf8_paths_fdopen(fd, parsed.fdopen_mode);
    if (stream == nullptr) {
        // No stream took the descriptor, so it is closed here; close may change errno, and the
        // caller needs the fdopen error.
        const int saved = errno;
        utf8_paths_close(fd);
        errno = saved;
    }
    return stream;
}
