// Account files are opened only when they are regular files (see account_file_open.hpp).
// Windows has no FIFO at a file path and no blocking open to avoid: the type is checked on
// the descriptor the open gave, so a device name such as NUL or CON is refused.
#include "account_file_open.hpp"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "apr_portable.h"

namespace {

int fail_closing(int fd, int error)
{
    _close(fd);
    errno = error;
    return -1;
}

}  // namespace

int movari::open_path(const char *path, int flags)
{
    return _open(path, flags);
}

int movari::open_regular_file(const char *path, open_function open_file)
{
    const int fd = open_file(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd == -1) {
        return -1;
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) {
        return fail_closing(fd, errno);
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        return fail_closing(fd, EBADF);
    }
    return fd;
}

apr_status_t movari::adopt_descriptor(apr_file_t **file, int fd, apr_int32_t flags,
                                      apr_pool_t *pool)
{
    // APR owns a handle of its own; the runtime's descriptor is closed at once, so that no
    // slot of the runtime's table stays taken by a file that APR closes later.
    HANDLE handle = nullptr;
    const BOOL copied =
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                        GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const apr_status_t error = copied ? APR_SUCCESS : APR_FROM_OS_ERROR(GetLastError());
    _close(fd);
    if (!copied) {
        return error;
    }
    const apr_status_t status = apr_os_file_put(file, &handle, flags, pool);
    if (status != APR_SUCCESS) {
        CloseHandle(handle);
    }
    return status;
}
