// errno for failed Windows file calls: the runtime's table, not EINVAL for everything it
// does not list.
#include <gtest/gtest.h>

#include <errno.h>
#include <windows.h>

#include "windows_errno.h"

namespace {

// Hands each code straight to the mapping without touching a file, so failures that are hard to
// provoke, such as a CRC error, are covered too. A change to the mapping shows here before it
// reaches callers that branch on ENOENT or EACCES.
TEST(WindowsErrno, RuntimeTable)
{
    struct errno_case {
        unsigned long error;
        int expected;
    };
    // The drive and I/O range runs from ERROR_WRITE_PROTECT (19) to ERROR_SHARING_BUFFER_EXCEEDED
    // (36). ERROR_HANDLE_EOF (38) lies just past it and has to give EINVAL, which pins the upper
    // end.
    const errno_case cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},
        {ERROR_FILENAME_EXCED_RANGE, ENOENT},
        {ERROR_NO_MORE_FILES, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_NETWORK_ACCESS_DENIED, EACCES},
        {ERROR_DRIVE_LOCKED, EACCES},
        {ERROR_CURRENT_DIRECTORY, EACCES},
        {ERROR_LOCK_FAILED, EACCES},
        // the drive and I/O failures, from the first of the range to the last
        {ERROR_WRITE_PROTECT, EACCES},
        {ERROR_NOT_READY, EACCES},
        {ERROR_CRC, EACCES},
        {ERROR_WRITE_FAULT, EACCES},
        {ERROR_READ_FAULT, EACCES},
        {ERROR_GEN_FAILURE, EACCES},
        {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_SHARING_BUFFER_EXCEEDED, EACCES},
        {ERROR_HANDLE_EOF, EINVAL},
        {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
        {ERROR_DISK_FULL, ENOSPC},
        {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_NOT_SAME_DEVICE, EXDEV},
        {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
        {ERROR_BROKEN_PIPE, EPIPE},
        {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_INVALID_NAME, EINVAL},
    };
    for (const errno_case &c : cases) {
        // All rows share one expectation, so the trace tells which code failed.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(utf8_paths_detail::errno_from_windows_error(c.error), c.expected);
    }
}

}  // namespace
