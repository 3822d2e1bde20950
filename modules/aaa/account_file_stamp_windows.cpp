// File stamps from the handle's file information (see account_file_stamp.hpp). The
// runtime's stat gives whole seconds and, for st_ctime, the time the file was made: the
// volume serial number, the file index and the times in 100-nanosecond units come from
// the handle instead.
#include "account_file_stamp.hpp"

#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "utf8_paths.h"

namespace {

// Between 1601, where file times count from, and 1970, in 100-nanosecond units.
constexpr std::int64_t unix_epoch = 116444736000000000;

std::int64_t nanoseconds(std::int64_t file_time)
{
    return (file_time - unix_epoch) * 100;
}

std::int64_t nanoseconds(const FILETIME &time)
{
    return nanoseconds(static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

bool stamp_of_handle(HANDLE handle, movari::file_stamp &out)
{
    BY_HANDLE_FILE_INFORMATION file{};
    FILE_BASIC_INFO basic{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &file) ||
        (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    out = {file.dwVolumeSerialNumber,
           (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow,
           (static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow,
           nanoseconds(file.ftLastWriteTime), nanoseconds(basic.ChangeTime.QuadPart)};
    return true;
}

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

bool movari::stamp_of_path(const char *path, file_stamp &out)
{
    // By the path's UTF-16 name, as the account files are opened.
    const int fd = utf8_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, UTF8_SHARE_DENY_NONE, 0);
    if (fd == -1) {
        return false;
    }
    const bool stamped = stamp_of_handle(handle_of(fd), out);
    _close(fd);
    return stamped;
}

std::vector<char> movari::stat_path_of_utf8_name(const char *name)
{
    return std::vector<char>(name, name + std::strlen(name) + 1);
}

bool movari::stamp_of_descriptor(int fd, file_stamp &out, bool &changes_seen_by_stat)
{
    const HANDLE handle = handle_of(fd);
    if (!stamp_of_handle(handle, out)) {
        return false;
    }
    // A file on a share: the client may answer from what it keeps. Only remote files have
    // a protocol to tell.
    FILE_REMOTE_PROTOCOL_INFO remote{};
    changes_seen_by_stat =
        !GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote);
    return true;
}
