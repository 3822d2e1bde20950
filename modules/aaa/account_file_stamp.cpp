// The rules on file stamps that hold on every platform (see account_file_stamp.hpp).
#include "account_file_stamp.hpp"

#include <chrono>

namespace {

// A time on a whole second is taken for one of a file system that keeps no finer times.
std::int64_t tick_of(std::int64_t time_ns)
{
    return time_ns % 1'000'000'000 == 0 ? movari::coarse_tick_ns : movari::fine_tick_ns;
}

}  // namespace

bool movari::same_version(const file_stamp &a, const file_stamp &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

std::int64_t movari::clock_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool movari::old_enough(const file_stamp &stamp, std::int64_t read_started_ns)
{
    // Both times: some file systems keep no change time of their own (FAT's is the time
    // the file was made), and their modification time is then what a change moves.
    return stamp.modified_ns < read_started_ns - tick_of(stamp.modified_ns) &&
           stamp.changed_ns < read_started_ns - tick_of(stamp.changed_ns);
}
