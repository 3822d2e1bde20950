// Account files are opened only when they are regular files (see account_file_open.hpp).
#include "account_file_open.hpp"

#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

int fail_closing(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

// The files of /proc and /sys are written by the kernel as they are read, whatever size they
// claim: /proc/self/pagemap is an empty regular file that reads give about 256 GiB of.
bool made_by_the_kernel(const struct statfs &filesystem)
{
    const auto type = static_cast<unsigned long>(filesystem.f_type);
    return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC;
}

}  // namespace

int movari::open_path(const char *path, int flags)
{
    return open(path, flags);
}

int movari::open_regular_file(const char *path, std::uint64_t &size, open_function open_file)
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
    struct statfs filesystem {};
    if (fstatfs(fd, &filesystem) != 0) {
        return fail_closing(fd, errno);
    }
    if (made_by_the_kernel(filesystem)) {
        return fail_closing(fd, EBADF);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > account_file_size_limit) {
        return fail_closing(fd, EFBIG);
    }
    // Reads of a regular file never wait: the flag was for the open alone.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return fail_closing(fd, errno);
    }
    return fd;
}
