// File stamps from stat(2) (see account_file_stamp.hpp).
#include "account_file_stamp.hpp"

#include <cstring>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "utf8_paths.h"

namespace {

std::int64_t nanoseconds(const struct timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool stamp_of(const struct stat &info, movari::file_stamp &out)
{
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    out = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
           static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
           nanoseconds(info.st_ctim)};
    return true;
}

// The local file systems, whose stat answers from the file itself. Network ones (NFS, SMB,
// FUSE, 9p, ...) may answer from attributes their client keeps for seconds, while an open
// asks the server: their files are read on every request, as before.
bool local_file_system(unsigned long type)
{
    // Not in every kernel's headers.
    constexpr unsigned long zfs = 0x2fc12fc1, f2fs = 0xf2f52010, bcachefs = 0xca451a4e,
                            ntfs3 = 0x7366746e, reiserfs = 0x52654973, jfs = 0x3153464a,
                            erofs = 0xe0f5e1e2;
    switch (type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case zfs:
    case f2fs:
    case bcachefs:
    case ntfs3:
    case reiserfs:
    case jfs:
    case erofs:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool movari::stamp_of_path(const char *path, file_stamp &out)
{
    struct stat info {};
    return stat(path, &info) == 0 && stamp_of(info, out);
}

std::vector<char> movari::stat_path_of_utf8_name(const char *name)
{
    char converted[UTF8_POSIX_PATH_BYTES];
    utf8_posix_path(converted, name);
    return std::vector<char>(converted, converted + std::strlen(converted) + 1);
}

bool movari::stamp_of_descriptor(int fd, file_stamp &out, bool &changes_seen_by_stat)
{
    struct stat info {};
    struct statfs filesystem {};
    if (fstat(fd, &info) != 0 || !stamp_of(info, out) || fstatfs(fd, &filesystem) != 0) {
        return false;
    }
    changes_seen_by_stat = local_file_system(static_cast<unsigned long>(filesystem.f_type));
    return true;
}
