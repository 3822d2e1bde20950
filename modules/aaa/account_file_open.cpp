// Account files are opened only when they are regular files (see account_file_open.hpp).
#include "account_file_open.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apr_file_io.h"
#include "apr_portable.h"

namespace {

int fail_closing(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

int open_path(const char *path, int flags)
{
    return open(path, flags);
}

// The request pool closes a file that no one closed; closing it first runs that cleanup now.
apr_status_t close_file(void *file)
{
    return apr_file_close(static_cast<apr_file_t *>(file));
}

apr_status_t close_now(void *param)
{
    auto *file = static_cast<apr_file_t *>(param);
    return apr_pool_cleanup_run(apr_file_pool_get(file), file, close_file);
}

// The reader functions that the server's ap_pcfg_openfile installs over an APR file, as
// each server types them; the reader's line rules then apply unchanged.
#if MODULE_MAGIC_NUMBER_MAJOR >= 20120211
apr_status_t read_char(char *ch, void *param)
{
    return apr_file_getc(ch, static_cast<apr_file_t *>(param));
}

apr_status_t read_text(void *buffer, apr_size_t size, void *param)
{
    return apr_file_gets(static_cast<char *>(buffer), static_cast<int>(size),
                         static_cast<apr_file_t *>(param));
}

apr_status_t close_reader(void *param)
{
    return close_now(param);
}
#else
int read_char(void *param)
{
    char ch = 0;
    return apr_file_getc(&ch, static_cast<apr_file_t *>(param)) == APR_SUCCESS ? ch : EOF;
}

void *read_text(void *buffer, size_t size, void *param)
{
    const apr_status_t status = apr_file_gets(static_cast<char *>(buffer), static_cast<int>(size),
                                              static_cast<apr_file_t *>(param));
    return status == APR_SUCCESS ? buffer : nullptr;
}

int close_reader(void *param)
{
    return close_now(param);
}
#endif

}  // namespace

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
        return fail_closing(fd, EBADF);
    }
    // Reads of a regular file never wait: the flag was for the open alone.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return fail_closing(fd, errno);
    }
    return fd;
}

apr_status_t movari::open_account_config(ap_configfile_t **file, apr_pool_t *pool, const char *path)
{
    int fd = open_regular_file(path, open_path);
    if (fd == -1) {
        return APR_FROM_OS_ERROR(errno);
    }
    apr_file_t *handle = nullptr;
    const apr_status_t status =
        apr_os_file_put(&handle, &fd, APR_FOPEN_READ | APR_FOPEN_BUFFERED, pool);
    if (status != APR_SUCCESS) {
        close(fd);
        return status;
    }
    apr_pool_cleanup_register(pool, handle, close_file, apr_pool_cleanup_null);
    *file = ap_pcfg_open_custom(pool, path, handle, read_char, read_text, close_reader);
    return APR_SUCCESS;
}
