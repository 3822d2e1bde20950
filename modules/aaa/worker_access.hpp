// Whether the server's workers will be able to read an account file: checked at start-up,
// where the parent process still runs as root and the workers' account is known.
#pragma once

namespace movari {

// What opening path as a regular file for reading answers as the account of user id uid
// and group id gid (and that account's supplementary groups): 0 when it opens, else the
// errno (EISDIR: a directory; EBADF: another file that is not a regular one). -1 when the
// check itself could not be made. On Windows the ids mean nothing: the workers are threads
// of a child running as this process does.
int open_error_as(const char *path, long uid, long gid);

}  // namespace movari
