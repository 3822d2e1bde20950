// What says that an account file is still the one that was read: its identity (device and
// inode, on Windows the volume and file index), its size and its modification and change
// times in nanoseconds. A file replaced by rename has another identity; one rewritten in
// place, truncated, or given other rights has another change time.
#pragma once

#include <cstdint>
#include <vector>

namespace movari {

struct file_stamp {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::int64_t modified_ns;  // since 1970, UTC
    std::int64_t changed_ns;
};

bool same_version(const file_stamp &a, const file_stamp &b);

// The stamp of the regular file at path, by one stat (on Windows an open and a query of
// the handle); false when there is none there (missing, unreadable, not a regular file).
bool stamp_of_path(const char *path, file_stamp &out);

// The path that stamp_of_path takes for the file that the runtime's UTF-8 open
// (lib/utf8_paths) opens by name: on POSIX systems the name as that open converts it.
std::vector<char> stat_path_of_utf8_name(const char *name);

// The stamp of an open file, and whether a stat by path sees each of its changes at once:
// false on network file systems, whose clients answer a stat from what they keep and see
// a change only at the next open.
bool stamp_of_descriptor(int fd, file_stamp &out, bool &changes_seen_by_stat);

// The system clock, in nanoseconds since 1970 (UTC), as file times count.
std::int64_t clock_now_ns();

// A file system gives a file the time of its clock's last tick. A change within the same
// tick as a reading can leave every field of the stamp as it was; a file whose times lie
// further back than one tick before the reading began can change only to a new stamp.
// Whole-second times come from file systems of one or two seconds' resolution (FAT, ext3,
// many network servers); other clocks tick at most every few milliseconds.
constexpr std::int64_t coarse_tick_ns = 2'000'000'000;
constexpr std::int64_t fine_tick_ns = 100'000'000;

// Whether a reading that began at read_started_ns, of a file with this stamp, may be kept:
// every change after it gives the file a stamp of its own.
bool old_enough(const file_stamp &stamp, std::int64_t read_started_ns);

}  // namespace movari
