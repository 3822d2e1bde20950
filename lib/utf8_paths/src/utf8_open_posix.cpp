// Opening by UTF-8 name on POSIX systems: the name goes through the same conversion as on
// Windows and the converted path is opened in its POSIX spelling (see README.md).
#include "utf8_paths.h"

#include <errno.h>
#include <fcntl.h>

#include "open_arguments.h"
#include "posix_path.h"

extern "C" int utf8_open(const char *name, int flags, int share, int mode) noexcept
{
    using namespace utf8_paths_detail;
    // POSIX has no sharing modes: they are checked and then have no effect.
    if ((flags & O_ACCMODE) == O_ACCMODE || !known_sharing_mode(share)) {
        errno = EINVAL;
        return -1;
    }
    const mode_t permissions = static_cast<mode_t>(mode);
    if (is_null_device_name(name)) {
        return open("/dev/null", flags, permissions);
    }
    char16_t wide[UTF8_PATH_UNITS];
    const char16_t *end = utf8_to_wide_path(wide, name);
    char path[posix_path_bytes];
    posix_path_from_units(wide + UTF8_PATH_PREFIX_UNITS, end, path);
    return open(path, flags, permissions);
}
