// The search of this computer's accounts by full name, page by page, first match wins.
#include <cstdint>
#include <cstring>

#include "nt_user_info.h"
#include "platform.h"
#include "wide_text.h"

namespace {

// Full names and account names are compared in buffers of 20 bytes and a terminator.
constexpr int search_bytes = 21;
constexpr uint32_t page_bytes = 2048;

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the letter case of A to Z; every other byte must be the same.
bool equal_folding_ascii(const char *a, const char *b)
{
    for (; *a != 0 && fold(*a) == fold(*b); ++a, ++b) {
    }
    return *a == *b;
}

// Whether the full name's ASCII start already tells it from the text, without converting it:
// ASCII characters are the same bytes in every code page the system uses, and come out in
// their place, so the narrow form of such a start is that start.
bool ascii_start_differs(const char16_t *full_name, const char *text)
{
    for (; *full_name < 0x80 && static_cast<unsigned char>(*text) < 0x80; ++full_name, ++text) {
        if (*full_name == 0 || *text == 0 || fold(static_cast<char>(*full_name)) != fold(*text)) {
            return *full_name != 0 || *text != 0;
        }
    }
    return false;
}

// A full name that does not fit the buffer whole, or would not read back the same, matches
// nothing: a cut form could match a text that is another account's full name.
bool full_name_matches(const nt_user_info_10 &entry, const char *text)
{
    char full_name[search_bytes];
    return entry.usri10_full_name != nullptr &&
           !ascii_start_differs(entry.usri10_full_name, text) &&
           nt_detail::to_narrow_exact(entry.usri10_full_name, full_name, search_bytes) &&
           equal_folding_ascii(full_name, text);
}

// The matching account's record, looked up by its account name; none when that name does
// not fit whole (a cut one would look up a different account) or the lookup fails.
nt_user *record_of(const nt_user_info_10 &entry)
{
    char account[search_bytes];
    if (entry.usri10_name == nullptr ||
        !nt_detail::to_narrow_exact(entry.usri10_name, account, search_bytes)) {
        return nullptr;
    }
    return nt_user_info(account);
}

}  // namespace

extern "C" nt_user *nt_find_user_by_full_name(const char *text) noexcept
{
    // No full name is longer than the buffer, and an empty text would pick the first
    // account that has no full name at all.
    if (text == nullptr || text[0] == 0 ||
        std::strlen(text) >= static_cast<std::size_t>(search_bytes)) {
        return nullptr;
    }
    const nt_platform &platform = nt_detail::platform();
    uint32_t resume = 0;
    for (;;) {
        void *block = nullptr;
        uint32_t read = 0;
        uint32_t total = 0;
        const uint32_t resume_before = resume;
        const nt_status status = platform.NetUserEnum(nullptr, 10, NT_FILTER_ALL_ACCOUNTS, &block,
                                                      page_bytes, &read, &total, &resume);
        if (status != NT_STATUS_SUCCESS && status != NT_STATUS_MORE_DATA) {
            nt_detail::release(block);
            return nullptr;
        }
        const auto *entries = static_cast<const nt_user_info_10 *>(block);
        for (uint32_t i = 0; entries != nullptr && i < read; ++i) {
            if (full_name_matches(entries[i], text)) {
                nt_user *found = record_of(entries[i]);
                nt_detail::release(block);
                return found;
            }
        }
        nt_detail::release(block);
        // The last page; or a page that neither read anything nor moved on, which would be
        // asked for again for ever.
        if (status == NT_STATUS_SUCCESS || (read == 0 && resume == resume_before)) {
            return nullptr;
        }
    }
}
