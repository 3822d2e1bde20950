// Opening by UTF-8 name on POSIX systems: the name goes through the same conversion as on
// Windows and the converted path is opened in its POSIX spelling (see README.md).
#include "utf8_paths.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>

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
    char path[UTF8_POSIX_PATH_BYTES];
    return open(utf8_posix_path(path, name), flags, static_cast<mode_t>(mode));
}

extern "C" char *utf8_posix_path(char *out, const char *name) noexcept
{
    using namespace utf8_paths_detail;
    static_assert(UTF8_POSIX_PATH_BYTES == posix_path_bytes, "one size for a POSIX path");
    if (is_null_device_name(name)) {
        return std::strcpy(out, "/dev/null");
    }
    char16_t wide[UTF8_PATH_UNITS];
    const char16_t *end = utf8_to_wide_path(wide, name);
    posix_path_from_units(wide + UTF8_PATH_PREFIX_UNITS, end, out);
    return out;
}
