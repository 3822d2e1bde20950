// Account files are opened only when they are regular files (see account_file_open.hpp).
// Windows has no FIFO at a file path and no blocking open to avoid: the type is checked on
// the descriptor the open gave, so a device name such as NUL or CON is refused.
#include "account_file_open.hpp"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "utf8_paths.h"

namespace {

int fail_closing(int fd, int error)
{
    _close(fd);
    errno = error;
    return -1;
}

bool is_directory(const char *path)
{
    char16_t wide[UTF8_PATH_UNITS];
    utf8_to_wide_path(wide, path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(wide));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// By the path's UTF-16 name, as the server opens its own files: the runtime's _open would
// read the UTF-8 bytes in the ANSI code page. Combining marks are composed, as for the
// public-access file, so a path written decomposed opens the precomposed name.
int movari::open_path(const char *path, int flags)
{
    return utf8_open(path, flags, UTF8_SHARE_DENY_NONE, 0);
}

int movari::open_regular_file(const char *path, std::uint64_t &size, open_function open_file)
{
    const int fd = open_file(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd == -1) {
        // Windows opens no folder as a file and says "access denied": name it as it is.
        if (errno == EACCES && is_directory(path)) {
            errno = EISDIR;
        }
        return -1;
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) {
        return fail_closing(fd, errno);
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        return fail_closing(fd, EBADF);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > account_file_size_limit) {
        return fail_closing(fd, EFBIG);
    }
    return fd;
}
