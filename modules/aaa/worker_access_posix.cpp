// The account-file check as the workers' account: a child process takes that account and
// tries the very open the request hooks make (see account_file_open.hpp).
#include "worker_access.hpp"

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "account_file_open.hpp"

namespace {

// The exit status of a child that could not take the account.
constexpr int no_switch = 255;

int open_error(const char *path)
{
    std::uint64_t size = 0;
    const int fd = movari::open_regular_file(path, size);
    if (fd == -1) {
        return errno != 0 ? errno : -1;
    }
    close(fd);
    return 0;
}

[[noreturn]] void check_in_child(const char *path, uid_t uid, gid_t gid)
{
    // The account's own groups, as the server gives its workers (initgroups).
    const passwd *entry = getpwuid(uid);
    const bool grouped =
        entry != nullptr ? initgroups(entry->pw_name, gid) == 0 : setgroups(1, &gid) == 0;
    if (!grouped || setgid(gid) != 0 || setuid(uid) != 0) {
        _exit(no_switch);
    }
    const int error = open_error(path);
    _exit(error > 0 && error < no_switch ? error : (error == 0 ? 0 : no_switch));
}

}  // namespace

int movari::open_error_as(const char *path, long uid_number, long gid_number)
{
    const auto uid = static_cast<uid_t>(uid_number);
    const auto gid = static_cast<gid_t>(gid_number);
    if (geteuid() != 0 || (uid == geteuid() && gid == getegid())) {
        return open_error(path);  // the workers run as this process does
    }
    const pid_t child = fork();
    if (child == -1) {
        return -1;
    }
    if (child == 0) {
        check_in_child(path, uid, gid);
    }
    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == no_switch) {
        return -1;
    }
    return WEXITSTATUS(status);
}
