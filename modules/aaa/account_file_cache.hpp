// Account files read once per change. Each server process keeps, per file, the reading of
// it that a request last made (in a form made for the lookups), and later requests use it
// while one stat says the file is unchanged (see account_file_stamp.hpp). Readings are
// immutable once kept: a request holds one by its own reference for as long as it reads
// it, so a newer reading replaces it without waiting for anyone. The module-wide lock is
// held only while a kept reading is looked up or replaced, never while a file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "account_file_reading.hpp"

#include "apr_errno.h"

namespace movari {

enum class account_file_kind { user, group, public_access };

// The most memory the kept readings of one process take together (64 MiB); a file whose
// reading does not fit is read on every request, as when nothing is kept.
constexpr std::size_t account_file_cache_limit = std::size_t{64} << 20;

// A reading is kept only when it takes at most twice the file's size and this much more.
constexpr std::size_t reading_room_beside_file = 4096;

// The most files a process keeps readings of; a later one is read on every request.
constexpr std::size_t account_file_cache_paths = 1024;

using kept_reading = std::shared_ptr<const account_file_reading>;

// The reading kept for path, when one stat of it says the file has not changed since; else
// null, and the caller opens the file.
kept_reading find_reading(account_file_kind kind, const char *path);

// A request that has opened the file and stamped it may read it into a reading to keep:
// when the file is too young to trust, is on a network file system, did not fit before in
// this version, or another request is reading it already, the turn is not granted and the
// request scans the file as before. A granted turn is given back by keep_reading or, when
// the reading failed, by the turn's end.
struct reading_turn {
    account_file_kind kind{};
    const char *path = nullptr;
    std::size_t reserved = 0;  // memory set aside for the reading while it is made
    unsigned long turn_generation = 0;
    bool granted = false;

    reading_turn() = default;
    reading_turn(const reading_turn &) = delete;
    reading_turn &operator=(const reading_turn &) = delete;
    ~reading_turn();
};

// read_started_ns: the clock before the file was opened.
void take_reading_turn(reading_turn &turn, account_file_kind kind, const char *path,
                       const file_stamp &stamp, bool changes_seen_by_stat,
                       std::int64_t read_started_ns);

// The same for the file open on descriptor fd, whose stamp it takes into stamp.
void take_reading_turn(reading_turn &turn, account_file_kind kind, const char *path, int fd,
                       std::int64_t read_started_ns, file_stamp &stamp);

// Keeps reading (complete, its bytes filled in) as path's, in place of the one before, when
// it fits the limits; else notes that this version of the file is read per request.
void keep_reading(reading_turn &turn, kept_reading reading);

// The file cannot be opened: what was kept of it is of no more use.
void forget_reading(account_file_kind kind, const char *path);

// Every kept reading is released: a new generation of the configuration starts.
void forget_all_readings();

// The memory the kept readings take now (for tests and benchmarks).
std::size_t kept_reading_bytes();

}  // namespace movari

// For the module's C edge: the cleanup of a configuration's pool that ends its generation.
extern "C" apr_status_t movari_forget_account_files(void *unused);
