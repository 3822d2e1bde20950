// User lookups and the account enumeration on Linux, through the system's password
// database (NSS: files, SSSD, winbind...). The full name is the first GECOS field.
#include <errno.h>
#include <pwd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.h"
#include "linux_names.h"
#include "linux_operations.h"
#include "utf16_text.h"

namespace nt_linux {

namespace {

constexpr std::size_t largest_entry_buffer = 1 << 20;

// The password database's enumeration has one cursor per process: concurrent searches
// would move each other's. This lock guards that cursor, for one pass over the database, and
// the table of the enumerations' snapshots.
std::mutex enumeration_lock;

std::u16string wide_or_empty(const char *text)
{
    std::u16string wide;
    if (text == nullptr || !nt_detail::utf8_to_utf16(text, wide)) {
        wide.clear();
    }
    return wide;
}

// An account's full name: its gecos field up to the first comma.
std::string_view full_name_text(const passwd &entry)
{
    const char *gecos = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
    return std::string_view(gecos, std::strcspn(gecos, ","));
}

std::u16string full_name_of(const passwd &entry)
{
    const std::string_view full = full_name_text(entry);
    std::u16string wide;
    if (!nt_detail::utf8_to_utf16(full.data(), full.size(), wide)) {
        wide.clear();
    }
    return wide;
}

// A getpw*_r lookup (lookup(entry, buffer, size, result)) with a buffer that grows as the
// entry needs. 0 and the entry, or 0 and no entry when none is known, or the error.
template <typename Lookup>
int find_with(Lookup lookup, passwd &entry, std::vector<char> &buffer, bool &found)
{
    buffer.resize(1024);
    for (;;) {
        passwd *result = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < largest_entry_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        found = error == 0 && result != nullptr;
        return error;
    }
}

// By name (getpwnam_r).
int find_entry(const std::string &name, passwd &entry, std::vector<char> &buffer, bool &found)
{
    return find_with([&name](passwd *e, char *b, std::size_t n,
                             passwd **r) { return getpwnam_r(name.c_str(), e, b, n, r); },
                     entry, buffer, found);
}

// By uid (getpwuid_r).
int find_entry_by_uid(uid_t uid, passwd &entry, std::vector<char> &buffer, bool &found)
{
    return find_with([uid](passwd *e, char *b, std::size_t n,
                           passwd **r) { return getpwuid_r(uid, e, b, n, r); },
                     entry, buffer, found);
}

// The statuses of an unsuccessful lookup: getpwnam_r reports an unknown name as 0 or as one
// of several errors; a refusal of the account service for lack of rights is "access
// denied", as the domain's refusal is on Windows.
nt_status status_of_lookup(int error)
{
    switch (error) {
    case 0:
    case ENOENT:
    case ESRCH:
    case EBADF:
    case EPERM:
        return NT_STATUS_USER_NOT_FOUND;
    case EACCES:
        return NT_STATUS_ACCESS_DENIED;
    case ENOMEM:
        return status_not_enough_memory;
    default:
        return status_internal_error;
    }
}

// The next entry of the enumeration; false at its end.
bool next_entry(passwd &entry, std::vector<char> &buffer)
{
    for (;;) {
        passwd *result = nullptr;
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < largest_entry_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && result != nullptr;
    }
}

// The enumeration's list from one pass: every entry's name and full name, each terminated,
// one after the other in one buffer, as a page's block holds them.
struct snapshot {
    struct entry {
        std::size_t name_at;
        std::size_t name_units;
        std::size_t full_name_units;
        std::size_t units() const
        {
            return name_units + full_name_units + 2;
        }
    };
    std::u16string texts;
    std::vector<entry> entries;
};

// The resume handle: the snapshot's id above, the position in it below.
constexpr uint32_t position_bits = 24;
constexpr uint32_t position_mask = (1u << position_bits) - 1;
constexpr uint32_t largest_snapshot_id = UINT32_MAX >> position_bits;

// Snapshots of enumerations under way, by id. A search that stops at its match leaves its
// snapshot behind: a few are kept, for a short while, the oldest giving way to a new one.
constexpr std::size_t kept_snapshots = 8;
constexpr std::chrono::seconds snapshot_lifetime(10);

struct open_snapshot {
    uint32_t id = 0;  // 0: a free slot
    std::shared_ptr<const snapshot> list;
    std::chrono::steady_clock::time_point taken;
};

// Guarded by enumeration_lock.
std::array<open_snapshot, kept_snapshots> open_snapshots;
uint32_t last_snapshot_id = 0;

// Appends the UTF-8 text, converted, and a terminator; false (nothing appended) when it is
// not UTF-8. Most names are ASCII: those are widened as they are.
bool append_wide(const char *text, std::size_t bytes, std::u16string &out)
{
    std::size_t ascii = 0;
    while (ascii < bytes && static_cast<unsigned char>(text[ascii]) < 0x80) {
        ++ascii;
    }
    if (ascii == bytes) {
        out.append(text, text + bytes);
    } else {
        std::u16string wide;
        if (!nt_detail::utf8_to_utf16(text, bytes, wide)) {
            return false;
        }
        out += wide;
    }
    out.push_back(0);
    return true;
}

// One pass over the password database (under enumeration_lock), from its start: this
// computer's accounts, as Windows lists them, so the domains' users that winbind or SSSD
// enumerate are passed over. So are entries whose name is not UTF-8; a full name that is
// not reads as empty.
std::shared_ptr<const snapshot> read_all()
{
    auto list = std::make_shared<snapshot>();
    std::vector<char> buffer(16384);
    passwd entry{};
    setpwent();
    while (list->entries.size() < position_mask && next_entry(entry, buffer)) {
        const std::size_t at = list->texts.size();
        if (entry.pw_name == nullptr || names_domain_account(entry.pw_name) ||
            !append_wide(entry.pw_name, std::strlen(entry.pw_name), list->texts) ||
            list->texts.size() == at + 1) {
            list->texts.resize(at);
            continue;
        }
        const std::size_t full_at = list->texts.size();
        const std::string_view full = full_name_text(entry);
        if (!append_wide(full.data(), full.size(), list->texts)) {
            list->texts.push_back(0);
        }
        list->entries.push_back({at, full_at - at - 1, list->texts.size() - full_at - 1});
    }
    endpwent();
    return list;
}

bool id_in_use(uint32_t id)
{
    for (const open_snapshot &slot : open_snapshots) {
        if (slot.id == id) {
            return true;
        }
    }
    return false;
}

// The snapshot of enumeration id; when it has none (a first page, or one dropped), a new
// one, read now, and id set to it.
std::shared_ptr<const snapshot> snapshot_for(uint32_t &id)
{
    std::lock_guard<std::mutex> hold(enumeration_lock);
    const auto now = std::chrono::steady_clock::now();
    for (open_snapshot &slot : open_snapshots) {
        if (slot.id != 0 && now - slot.taken > snapshot_lifetime) {
            slot = open_snapshot();
        }
    }
    if (id != 0) {
        for (const open_snapshot &slot : open_snapshots) {
            if (slot.id == id) {
                return slot.list;
            }
        }
    }
    std::shared_ptr<const snapshot> list = read_all();
    // A free slot, or else the oldest snapshot's (its enumeration reads it again if it asks).
    open_snapshot *slot = &open_snapshots[0];
    for (open_snapshot &other : open_snapshots) {
        if (slot->id != 0 && (other.id == 0 || other.taken < slot->taken)) {
            slot = &other;
        }
    }
    do {
        last_snapshot_id = last_snapshot_id % largest_snapshot_id + 1;
    } while (id_in_use(last_snapshot_id));
    *slot = open_snapshot{last_snapshot_id, list, now};
    id = last_snapshot_id;
    return list;
}

// The enumeration id has read its last page: its snapshot is not needed any more.
void drop_snapshot(uint32_t id)
{
    std::lock_guard<std::mutex> hold(enumeration_lock);
    for (open_snapshot &slot : open_snapshots) {
        if (slot.id == id) {
            slot = open_snapshot();
        }
    }
}

}  // namespace

nt_status net_user_get_info(const char16_t *server, const char16_t *user, uint32_t level,
                            void **block) noexcept
{
    try {
        *block = nullptr;
        if (level != 3) {
            return status_invalid_level;
        }
        std::u16string account;
        if (user == nullptr || !account_on(server, user, account)) {
            return status_bad_net_path;
        }
        std::string name;
        if (user[0] == 0 || !nt_detail::utf16_to_utf8(account.data(), account.size(), name)) {
            return NT_STATUS_USER_NOT_FOUND;
        }
        passwd entry{};
        std::vector<char> buffer;
        bool found = false;
        const int error = find_entry(name, entry, buffer, found);
        if (!found) {
            return status_of_lookup(error);
        }
        // A bare name that NSS answers with a domain's account is not this computer's.
        if (server == nullptr && answers_domain_account(name.c_str(), entry.pw_name)) {
            return NT_STATUS_USER_NOT_FOUND;
        }
        const std::u16string account_name = wide_or_empty(entry.pw_name);
        const std::u16string full_name = full_name_of(entry);
        const std::u16string home_dir = wide_or_empty(entry.pw_dir);
        char16_t *texts = nullptr;
        const std::size_t units = account_name.size() + full_name.size() + home_dir.size() + 3;
        void *info = nt_detail::new_block(sizeof(nt_user_info_3), units, texts);
        if (info == nullptr) {
            return status_not_enough_memory;
        }
        auto *record = static_cast<nt_user_info_3 *>(info);
        record->usri3_name = nt_detail::put_text(texts, account_name);
        record->usri3_full_name = nt_detail::put_text(texts, full_name);
        record->usri3_home_dir = nt_detail::put_text(texts, home_dir);
        record->usri3_user_id = entry.pw_uid;
        record->usri3_primary_group_id = entry.pw_gid;
        *block = info;
        return NT_STATUS_SUCCESS;
    } catch (...) {
        return status_not_enough_memory;
    }
}

// One account on Linux is one uid: two names are the same account only when the password
// database knows both and gives them the same uid (a name such as "GRACE" is its own account
// unless the database says otherwise). Any failure of a lookup answers "not the same".
int same_account_w(const char16_t *a, const char16_t *b) noexcept
{
    try {
        std::string name_a;
        std::string name_b;
        if (a == nullptr || b == nullptr || !nt_detail::utf16_to_utf8(a, name_a) ||
            !nt_detail::utf16_to_utf8(b, name_b) || name_a.empty() || name_b.empty()) {
            return 0;
        }
        passwd entry{};
        std::vector<char> buffer;
        bool found = false;
        // A bare name that NSS answers with a domain's account names no account here.
        if (find_entry(name_a, entry, buffer, found) != 0 || !found ||
            answers_domain_account(name_a.c_str(), entry.pw_name)) {
            return 0;
        }
        if (name_b == name_a) {
            return 1;
        }
        const uid_t uid_a = entry.pw_uid;
        if (find_entry(name_b, entry, buffer, found) != 0 || !found ||
            answers_domain_account(name_b.c_str(), entry.pw_name)) {
            return 0;
        }
        return entry.pw_uid == uid_a ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The account PAM logged on is the uid the password database gives the name PAM was given,
// and its name is the one the database gives that uid: the account's own spelling, whatever
// spelling PAM accepted (winbind answers a name in the spelling it was asked for, its
// domain's DNS name included; by uid it answers the NetBIOS domain). That name must lead
// back to the same uid. PAM's token stands for "logged on" only: the name PAM was given
// says who.
int account_of_logon_w(void *, const char16_t *user, const char16_t *domain, char16_t *account,
                       uint32_t units, nt_logon_refusal *refusal) noexcept
{
    try {
        if (user == nullptr || domain == nullptr) {
            return 0;
        }
        std::string name;
        if (!logon_name(user, domain, name)) {
            return 0;
        }
        passwd entry{};
        std::vector<char> buffer;
        bool found = false;
        int error = find_entry(name, entry, buffer, found);
        const char *what = "the password database has no account of the name logged on";
        if (found) {
            const uid_t uid = entry.pw_uid;
            error = find_entry_by_uid(uid, entry, buffer, found);
            what = "the password database has no name for the uid of the account logged on";
            if (found && entry.pw_name != nullptr) {
                const std::string own(entry.pw_name);
                error = find_entry(own, entry, buffer, found);
                what = "the password database's name for the account logged on names "
                       "another account";
                std::u16string wide;
                if (found && entry.pw_uid == uid &&
                    nt_detail::utf8_to_utf16(own.data(), own.size(), wide) && wide.size() < units) {
                    std::copy(wide.begin(), wide.end(), account);
                    account[wide.size()] = 0;
                    return 1;
                }
            }
        }
        refusal->kind = NT_REFUSAL_OTHER;
        refusal->code = status_of_lookup(error);
        std::snprintf(refusal->text, sizeof refusal->text, "%s", what);
        refusal->service[0] = 0;
        return 0;
    } catch (...) {
        return 0;
    }
}

bool known_only_in_a_domain(const std::string &name) noexcept
{
    try {
        passwd entry{};
        std::vector<char> buffer;
        bool found = false;
        return find_entry(name, entry, buffer, found) == 0 && found &&
               answers_domain_account(name.c_str(), entry.pw_name);
    } catch (...) {
        return false;
    }
}

// The enumeration reads the password database once, at its first page, into a snapshot of
// its own; later pages come from that snapshot. The resume handle carries the snapshot's id
// (high byte) and the position in it (the rest), so a page asked for again, or one whose
// snapshot was dropped, is still served from the right place (a dropped one is read again).
// Domain accounts and entries whose name is not UTF-8 are passed over.
nt_status net_user_enum(const char16_t *server, uint32_t level, uint32_t, void **block,
                        uint32_t preferred_bytes, uint32_t *entries_read, uint32_t *total_entries,
                        uint32_t *resume_handle) noexcept
{
    try {
        *block = nullptr;
        *entries_read = 0;
        *total_entries = 0;
        if (server != nullptr) {
            return status_bad_net_path;
        }
        if (level != 10) {
            return status_invalid_level;
        }
        uint32_t id = *resume_handle >> position_bits;
        const std::size_t position = *resume_handle & position_mask;
        const std::shared_ptr<const snapshot> list = snapshot_for(id);
        const std::vector<snapshot::entry> &entries = list->entries;

        std::size_t end = position;
        std::size_t page_bytes = 0;
        std::size_t text_units = 0;
        for (; end < entries.size(); ++end) {
            const std::size_t units = entries[end].units();
            const std::size_t bytes = sizeof(nt_user_info_10) + units * sizeof(char16_t);
            if (end > position && page_bytes + bytes > preferred_bytes) {
                break;
            }
            page_bytes += bytes;
            text_units += units;
        }
        const std::size_t count = end > position ? end - position : 0;
        const bool more = end < entries.size();
        if (!more) {
            drop_snapshot(id);
        }

        char16_t *texts = nullptr;
        void *page = nt_detail::new_block(count * sizeof(nt_user_info_10), text_units, texts);
        if (page == nullptr) {
            return status_not_enough_memory;
        }
        // The page's texts lie one after the other in the snapshot: one copy takes them all.
        auto *records = static_cast<nt_user_info_10 *>(page);
        if (count > 0) {
            const std::size_t first = entries[position].name_at;
            std::memcpy(texts, list->texts.data() + first, text_units * sizeof(char16_t));
            for (std::size_t i = 0; i < count; ++i) {
                const snapshot::entry &e = entries[position + i];
                records[i].usri10_name = texts + (e.name_at - first);
                records[i].usri10_full_name = records[i].usri10_name + e.name_units + 1;
            }
        }
        *block = page;
        *entries_read = static_cast<uint32_t>(count);
        *total_entries =
            static_cast<uint32_t>(entries.size() > position ? entries.size() - position : 0);
        *resume_handle = more ? (id << position_bits) | static_cast<uint32_t>(end) : 0;
        return more ? NT_STATUS_MORE_DATA : NT_STATUS_SUCCESS;
    } catch (...) {
        return status_not_enough_memory;
    }
}

}  // namespace nt_linux
