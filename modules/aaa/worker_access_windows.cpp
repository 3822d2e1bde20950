// The account-file check on Windows: the workers are threads of the server's child process,
// which runs under the same account as this one, so the open is tried here.
#include "worker_access.hpp"

#include <cerrno>

#include <io.h>

#include "account_file_open.hpp"

int movari::open_error_as(const char *path, long, long)
{
    std::uint64_t size = 0;
    const int fd = movari::open_regular_file(path, size);
    if (fd == -1) {
        return errno != 0 ? errno : -1;
    }
    _close(fd);
    return 0;
}
