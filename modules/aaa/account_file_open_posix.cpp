// Account files are opened only when they are regular files (see account_file_open.hpp).
#include "account_file_open.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apr_portable.h"

namespace {

int fail_closing(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int movari::open_path(const char *path, int flags)
{
    return open(path, flags);
}

int movari::open_regular_file(const char *path, open_function open_file)
{
    const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return fail_closing(fd, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail_closing(fd, S_ISDIR(info.st_mode) ? EISDIR : EBADF);
    }
    // Reads of a regular file never wait: the flag was for the open alone.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return fail_closing(fd, errno);
    }
    return fd;
}

apr_status_t movari::adopt_descriptor(apr_file_t **file, int fd, apr_int32_t flags,
                                      apr_pool_t *pool)
{
    const apr_status_t status = apr_os_file_put(file, &fd, flags, pool);
    if (status != APR_SUCCESS) {
        close(fd);
    }
    return status;
}
