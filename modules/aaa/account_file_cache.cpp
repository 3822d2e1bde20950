// The readings of account files kept per process (see account_file_cache.hpp).
#include "account_file_cache.hpp"

#include <atomic>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "module_lock.h"

namespace {

struct slot {
    movari::kept_reading reading;  // matches the file as it was last read, or null
    movari::file_stamp refused{};  // a version of the file whose reading is not kept
    bool has_refused = false;
    bool reading_now = false;  // a request is reading the file to keep it
};

struct registry {
    std::map<std::string, slot, std::less<>> slots[3];  // by kind, then path
    std::size_t reserved = 0;                           // set aside by the turns granted
};

// Made on first use and replaced at each new generation; guarded by the module-wide lock,
// like every slot in it. No destructor runs at exit, while request threads may still ask.
registry *readings = nullptr;
// Counts the generations, so that a turn granted in one never touches the next one's slots.
unsigned long generation = 0;

// What the kept readings take, counted while they are kept (a request may hold a replaced
// one a little longer): the sum over the registry's slots.
std::atomic<std::size_t> kept_bytes{0};

std::map<std::string, slot, std::less<>> &slots_of(registry &r, movari::account_file_kind kind)
{
    return r.slots[static_cast<int>(kind)];
}

slot *find_slot(movari::account_file_kind kind, const char *path)
{
    if (readings == nullptr) {
        return nullptr;
    }
    auto &slots = slots_of(*readings, kind);
    const auto found = slots.find(path);
    return found != slots.end() ? &found->second : nullptr;
}

// Takes the reading out of the slot, to be released after the lock.
movari::kept_reading take_out(slot &s)
{
    if (s.reading != nullptr) {
        kept_bytes -= s.reading->bytes;
    }
    return std::move(s.reading);
}

// The paths of every kind that have a slot: slots are never taken out within a generation.
std::size_t paths_of(const registry &r)
{
    return r.slots[0].size() + r.slots[1].size() + r.slots[2].size();
}

// The most a reading of a file of size bytes may take: twice the file, and some room.
std::size_t room_beside_file(std::uint64_t size)
{
    return 2 * size + movari::reading_room_beside_file;
}

}  // namespace

movari::kept_reading movari::find_reading(account_file_kind kind, const char *path)
{
    kept_reading reading;
    {
        module_lock_scope lock;
        if (const slot *s = find_slot(kind, path)) {
            reading = s->reading;
        }
    }
    file_stamp now{};
    if (reading == nullptr || !stamp_of_path(reading->stat_path.data(), now) ||
        !same_version(now, reading->stamp)) {
        return nullptr;  // dropped outside the lock: the last reference frees the reading
    }
    return reading;
}

movari::reading_turn::~reading_turn()
{
    if (!granted) {
        return;
    }
    module_lock_scope lock;
    if (readings != nullptr && generation == turn_generation) {
        readings->reserved -= reserved;
        if (slot *s = find_slot(kind, path)) {
            s->reading_now = false;
        }
    }
}

void movari::take_reading_turn(reading_turn &turn, account_file_kind kind, const char *path,
                               const file_stamp &stamp, bool changes_seen_by_stat,
                               std::int64_t read_started_ns)
{
    kept_reading stale;  // released after the lock
    const std::size_t estimate = room_beside_file(stamp.size);
    const bool trusted = changes_seen_by_stat && old_enough(stamp, read_started_ns);
    module_lock_scope lock;
    if (readings == nullptr) {
        readings = new (std::nothrow) registry;
        if (readings == nullptr) {
            return;
        }
    }
    auto &slots = slots_of(*readings, kind);
    auto found = slots.find(path);
    if (found == slots.end()) {
        if (!trusted || paths_of(*readings) >= account_file_cache_paths) {
            return;
        }
        try {
            found = slots.emplace(path, slot{}).first;
        } catch (const std::bad_alloc &) {
            return;  // read as before
        }
    }
    slot &s = found->second;
    if (s.reading != nullptr && !same_version(s.reading->stamp, stamp)) {
        stale = take_out(s);
    }
    if (!trusted || s.reading_now || (s.has_refused && same_version(s.refused, stamp))) {
        return;
    }
    if (kept_bytes.load() + readings->reserved + estimate > account_file_cache_limit) {
        s.refused = stamp;  // until the file changes
        s.has_refused = true;
        return;
    }
    s.reading_now = true;
    readings->reserved += estimate;
    turn.kind = kind;
    turn.path = path;
    turn.reserved = estimate;
    turn.turn_generation = generation;
    turn.granted = true;
}

void movari::take_reading_turn(reading_turn &turn, account_file_kind kind, const char *path, int fd,
                               std::int64_t read_started_ns, file_stamp &stamp)
{
    bool seen_by_stat = false;
    if (stamp_of_descriptor(fd, stamp, seen_by_stat)) {
        take_reading_turn(turn, kind, path, stamp, seen_by_stat, read_started_ns);
    }
}

void movari::keep_reading(reading_turn &turn, kept_reading reading)
{
    if (!turn.granted || reading == nullptr) {
        return;
    }
    kept_reading replaced;
    const bool fits = reading->bytes <= room_beside_file(reading->stamp.size);
    module_lock_scope lock;
    slot *s = generation == turn.turn_generation ? find_slot(turn.kind, turn.path) : nullptr;
    if (s == nullptr) {
        return;  // a new generation began meanwhile
    }
    if (!fits || kept_bytes.load() + readings->reserved - turn.reserved + reading->bytes >
                     account_file_cache_limit) {
        s->refused = reading->stamp;
        s->has_refused = true;
        return;
    }
    replaced = take_out(*s);
    kept_bytes += reading->bytes;
    s->reading = std::move(reading);
}

void movari::forget_reading(account_file_kind kind, const char *path)
{
    kept_reading gone;
    module_lock_scope lock;
    if (slot *s = find_slot(kind, path)) {
        gone = take_out(*s);
    }
}

void movari::forget_all_readings()
{
    registry *old = nullptr;
    {
        module_lock_scope lock;
        old = readings;
        readings = nullptr;
        ++generation;
        kept_bytes = 0;  // every kept reading was in the registry
    }
    delete old;  // the readings that no request holds any more go with it
}

std::size_t movari::kept_reading_bytes()
{
    return kept_bytes.load();
}

extern "C" apr_status_t movari_forget_account_files(void *unused)
{
    (void)unused;
    movari::forget_all_readings();
    return APR_SUCCESS;
}
