// Opening by UTF-8 name on Windows: "nul" through CreateFileA, anything else through
// CreateFileW on the converted long path; the handle becomes a runtime file number in
// binary mode, whatever text flags or default mode the caller has.
#include "utf8_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "open_arguments.h"
#include "windows_errno.h"

static_assert(UTF8_SHARE_DENY_NONE == _SH_DENYNO && UTF8_SHARE_DENY_READ_WRITE == _SH_DENYRW &&
                  UTF8_SHARE_DENY_WRITE == _SH_DENYWR && UTF8_SHARE_DENY_READ == _SH_DENYRD,
              "sharing modes are the runtime's");

namespace {

struct create_arguments {
    DWORD access;
    DWORD sharing;
    DWORD disposition;
    DWORD attributes;
};

DWORD sharing_for(int share)
{
    switch (share) {
    case UTF8_SHARE_DENY_READ_WRITE:
        return 0;
    case UTF8_SHARE_DENY_WRITE:
        return FILE_SHARE_READ;
    case UTF8_SHARE_DENY_READ:
        return FILE_SHARE_WRITE;
    default:
        return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    }
}

DWORD disposition_for(int flags)
{
    const bool create = (flags & _O_CREAT) != 0;
    const bool truncate = (flags & _O_TRUNC) != 0;
    if (create && (flags & _O_EXCL) != 0) {
        return CREATE_NEW;
    }
    if (create) {
        return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// The runtime has no call that only reads the permission mask, and setting it to 0 and back
// around each create races between threads: two interleaved creates can leave it at 0 for
// good, and another thread's file is created with it meanwhile. It is read once, by the
// first create, in a thread-safe initialisation, and kept; the server never changes it.
int permission_mask()
{
    static const int mask = [] {
        const int current = _umask(0);
        _umask(current);
        return current;
    }();
    return mask;
}

DWORD attributes_for(int flags, int mode)
{
    if ((flags & _O_CREAT) != 0 && (mode & ~permission_mask() & _S_IWRITE) == 0) {
        return FILE_ATTRIBUTE_READONLY;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

extern "C" int utf8_open(const char *name, int flags, int share, int mode) noexcept
{
    using namespace utf8_paths_detail;
    create_arguments a{};
    switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY:
        a.access = GENERIC_READ;
        break;
    case _O_WRONLY:
        a.access = GENERIC_WRITE;
        break;
    case _O_RDWR:
        a.access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if (!known_sharing_mode(share)) {
        errno = EINVAL;
        return -1;
    }
    a.sharing = sharing_for(share);
    a.disposition = disposition_for(flags);
    a.attributes = attributes_for(flags, mode);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr,
                                 (flags & _O_NOINHERIT) ? FALSE : TRUE};

    HANDLE handle;
    if (is_null_device_name(name)) {
        handle =
            CreateFileA(name, a.access, a.sharing, &security, a.disposition, a.attributes, nullptr);
    } else {
        char16_t wide[UTF8_PATH_UNITS];
        utf8_to_wide_path(wide, name);
        handle = CreateFileW(reinterpret_cast<const wchar_t *>(wide), a.access, a.sharing,
                             &security, a.disposition, a.attributes, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_from_windows_error(GetLastError());
        return -1;
    }
    // No _O_TEXT: the runtime file number reads and writes bytes as they are.
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags & (_O_APPEND | _O_NOINHERIT));
    if (fd == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    return fd;
}
