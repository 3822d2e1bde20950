// User lookups and the account enumeration on Linux, through the system's password
// database (NSS: files, SSSD, winbind...). The full name is the first GECOS field.
#include <errno.h>
#include <pwd.h>

#include <mutex>
#include <string>
#include <vector>

#include "blocks.h"
#include "linux_names.h"
#include "linux_operations.h"
#include "utf16_text.h"

namespace nt_linux {

namespace {

constexpr std::size_t largest_entry_buffer = 1 << 20;

// The password database's enumeration has one cursor per process: concurrent searches
// would move each other's. This lock guards that cursor and nothing else.
std::mutex enumeration_lock;

std::u16string wide_or_empty(const char *text)
{
    std::u16string wide;
    if (text == nullptr || !nt_detail::utf8_to_utf16(text, wide)) {
        wide.clear();
    }
    return wide;
}

std::u16string full_name_of(const passwd &entry)
{
    if (entry.pw_gecos == nullptr) {
        return std::u16string();
    }
    const std::string gecos(entry.pw_gecos);
    return wide_or_empty(gecos.substr(0, gecos.find(',')).c_str());
}

// getpwnam_r with a buffer that grows as the entry needs. 0 and the entry, or 0 and no
// entry when the name is unknown, or the error.
int find_entry(const std::string &name, passwd &entry, std::vector<char> &buffer, bool &found)
{
    buffer.resize(1024);
    for (;;) {
        passwd *result = nullptr;
        const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < largest_entry_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        found = error == 0 && result != nullptr;
        return error;
    }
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

struct enum_entry {
    std::u16string name;
    std::u16string full_name;
};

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
        if (find_entry(name_a, entry, buffer, found) != 0 || !found) {
            return 0;
        }
        if (name_b == name_a) {
            return 1;
        }
        const uid_t uid_a = entry.pw_uid;
        if (find_entry(name_b, entry, buffer, found) != 0 || !found) {
            return 0;
        }
        return entry.pw_uid == uid_a ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Each page enumerates from the start up to the resume handle (the count of entries read
// so far) and takes what fits; nothing stays open between pages, so a search that stops
// early holds no cursor. Entries whose name is not UTF-8 are passed over.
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
        std::vector<enum_entry> page;
        std::size_t page_bytes = 0;
        uint32_t position = 0;
        bool more = false;
        {
            std::lock_guard<std::mutex> hold(enumeration_lock);
            std::vector<char> buffer(16384);
            passwd entry{};
            setpwent();
            while (next_entry(entry, buffer)) {
                if (position < *resume_handle) {
                    ++position;
                    continue;
                }
                enum_entry e{wide_or_empty(entry.pw_name), full_name_of(entry)};
                const std::size_t bytes =
                    sizeof(nt_user_info_10) +
                    (e.name.size() + e.full_name.size() + 2) * sizeof(char16_t);
                if (!page.empty() && page_bytes + bytes > preferred_bytes) {
                    more = true;
                    break;
                }
                ++position;
                if (!e.name.empty()) {
                    page_bytes += bytes;
                    page.push_back(std::move(e));
                }
            }
            endpwent();
        }

        std::size_t text_units = 0;
        for (const enum_entry &e : page) {
            text_units += e.name.size() + e.full_name.size() + 2;
        }
        char16_t *texts = nullptr;
        void *entries =
            nt_detail::new_block(page.size() * sizeof(nt_user_info_10), text_units, texts);
        if (entries == nullptr) {
            return status_not_enough_memory;
        }
        auto *records = static_cast<nt_user_info_10 *>(entries);
        for (std::size_t i = 0; i < page.size(); ++i) {
            records[i].usri10_name = nt_detail::put_text(texts, page[i].name);
            records[i].usri10_full_name = nt_detail::put_text(texts, page[i].full_name);
        }
        *block = entries;
        *entries_read = static_cast<uint32_t>(page.size());
        *total_entries = position + (more ? 1 : 0);
        *resume_handle = more ? position : 0;
        return more ? NT_STATUS_MORE_DATA : NT_STATUS_SUCCESS;
    } catch (...) {
        return status_not_enough_memory;
    }
}

}  // namespace nt_linux
