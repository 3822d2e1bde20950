// The platform table of the Windows build: the real advapi32, netapi32 and kernel32 calls.
// The blocks are Windows' own, handed through unchanged (the layouts are checked below).
#include <windows.h>
#include <lm.h>

#include <cstddef>
#include <cstring>

#include "nt_logon.h"
#include "nt_platform.h"

// Fills a table of function pointers with thin wrappers over the Windows account, logon and text
// calls, and hands it out through nt_system_platform. Compile-time checks come first, because
// system blocks are passed on without conversion. The wrappers that fetch account data receive the
// result in a local pointer, store it for the caller and return the system's status as it came.
// Those blocks go back through buffer_free, and logon tokens through close_handle. A refused logon
// also fills a record with its kind, code and text.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are WCHARs");
static_assert(sizeof(DWORD) == sizeof(uint32_t), "DWORDs are 32 bits");

#define NT_SAME_FIELD(ours, theirs, field)                                                         \
    static_assert(offsetof(ours, field) == offsetof(theirs, field),                                \
                  #field " lies where Windows has it")
// Equal sizes alone would not reveal two fields that changed places, so offsets are compared as
// well.
static_assert(sizeof(nt_wksta_info_100) == sizeof(WKSTA_INFO_100), "WKSTA_INFO_100 layout");
NT_SAME_FIELD(nt_wksta_info_100, WKSTA_INFO_100, wki100_langroup);
static_assert(sizeof(nt_user_info_3) == sizeof(USER_INFO_3), "USER_INFO_3 layout");
NT_SAME_FIELD(nt_user_info_3, USER_INFO_3, usri3_home_dir);
NT_SAME_FIELD(nt_user_info_3, USER_INFO_3, usri3_full_name);
NT_SAME_FIELD(nt_user_info_3, USER_INFO_3, usri3_user_id);
NT_SAME_FIELD(nt_user_info_3, USER_INFO_3, usri3_primary_group_id);
NT_SAME_FIELD(nt_user_info_3, USER_INFO_3, usri3_home_dir_drive);
static_assert(sizeof(nt_user_info_10) == sizeof(USER_INFO_10),
              "USER_INFO_10 layout (the entries' stride)");
NT_SAME_FIELD(nt_user_info_10, USER_INFO_10, usri10_name);
NT_SAME_FIELD(nt_user_info_10, USER_INFO_10, usri10_full_name);
#undef NT_SAME_FIELD

namespace {

// Changes the pointer's type and nothing else, so a null server stays null, which the network
// calls take as the local computer.
const wchar_t *wide(const char16_t *text)
{
    return reinterpret_cast<const wchar_t *>(text);
}

nt_status wksta_get_info(const char16_t *server, uint32_t level, void **block) noexcept
{
    LPBYTE out = nullptr;
    const NET_API_STATUS status = NetWkstaGetInfo(const_cast<LMSTR>(wide(server)), level, &out);
    *block = out;
    return status;
}

nt_status get_any_dc_name(const char16_t *server, const char16_t *domain, char16_t **name) noexcept
{
    // The call returns the name as a byte pointer although it is wide text, hence the cast below.
    // The name lies in a system buffer, to be released with buffer_free.
    LPBYTE out = nullptr;
    const NET_API_STATUS status = NetGetAnyDCName(wide(server), wide(domain), &out);
    *name = reinterpret_cast<char16_t *>(out);
    return status;
}

nt_status get_dc_name(const char16_t *server, const char16_t *domain, char16_t **name) noexcept
{
    LPBYTE out = nullptr;
    const NET_API_STATUS status = NetGetDCName(wide(server), wide(domain), &out);
    *name = reinterpret_cast<char16_t *>(out);
    return status;
}

nt_status user_get_info(const char16_t *server, const char16_t *user, uint32_t level,
                        void **block) noexcept
{
    LPBYTE out = nullptr;
    const NET_API_STATUS status = NetUserGetInfo(wide(server), wide(user), level, &out);
    *block = out;
    return status;
}

nt_status user_enum(const char16_t *server, uint32_t level, uint32_t filter, void **block,
                    uint32_t preferred_bytes, uint32_t *entries_read, uint32_t *total_entries,
                    uint32_t *resume_handle) noexcept
{
    LPBYTE out = nullptr;
    // DWORD and uint32_t have the same size but are distinct types, so their pointers do not
    // convert; locals carry the counts across.
    DWORD read = 0;
    DWORD total = 0;
    // The handle goes in and comes back updated, so that a listing returned in parts continues
    // where it stopped. It must be zero on the first call.
    DWORD resume = *resume_handle;
    const NET_API_STATUS status =
        NetUserEnum(wide(server), level, filter, &out, preferred_bytes, &read, &total, &resume);
    *block = out;
    *entries_read = read;
    *total_entries = total;
    *resume_handle = resume;
    // ERROR_MORE_DATA arrives here with a filled block, which needs releasing just as after
    // success.
    return status;
}

nt_status buffer_free(void *block) noexcept
{
    return NetApiBufferFree(block);
}

// The system's own text of a logon error, in UTF-8 and without its line end.
void describe_logon_error(DWORD code, nt_logon_refusal *refusal) noexcept
{
    refusal->kind = nt_refusal_of_windows_error(code);
    refusal->code = code;
    refusal->text[0] = 0;
    wchar_t text[NT_REFUSAL_TEXT_BYTES / 2];
    // No arguments are supplied, so inserts such as %1 must stay as plain text. A message too long
    // for the buffer gives 0 units and leaves the text empty.
    const DWORD units =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, static_cast<DWORD>(sizeof text / sizeof text[0]), nullptr);
    if (units > 0) {
        // The explicit length means no terminator is written, so one byte is held back for it. If
        // the UTF-8 form does not fit, the result is 0 and the text ends up empty.
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), refusal->text,
                                sizeof refusal->text - 1, nullptr, nullptr);
        int end = bytes > 0 ? bytes : 0;
        // "Denied." with a carriage return and line feed shrinks from 9 bytes to 6, losing the
        // full stop as well.
        while (end > 0 && (refusal->text[end - 1] == '\r' || refusal->text[end - 1] == '\n' ||
                           refusal->text[end - 1] == '.' || refusal->text[end - 1] == ' ')) {
            --end;
        }
        refusal->text[end] = 0;
    }
    refusal->service[0] = 0;
}

// A network logon names no client: the address is for PAM on Linux.
int logon_user(const char16_t *user, const char16_t *domain, const char16_t *password,
               uint32_t logon_type, uint32_t provider, const char * /*client*/, void **token,
               nt_logon_refusal *refusal) noexcept
{
    HANDLE out = nullptr;
    const BOOL accepted =
        LogonUserW(wide(user), wide(domain), wide(password), logon_type, provider, &out);
    if (!accepted) {
        describe_logon_error(GetLastError(), refusal);
    }
    *token = accepted ? out : nullptr;
    return accepted ? 1 : 0;
}

int close_handle(void *token) noexcept
{
    return CloseHandle(token) ? 1 : 0;
}

int multi_byte_to_wide_char(uint32_t code_page, uint32_t flags, const char *text, int bytes,
                            char16_t *out, int units) noexcept
{
    return MultiByteToWideChar(code_page, flags, text, bytes, reinterpret_cast<wchar_t *>(out),
                               units);
}

int wide_char_to_multi_byte(uint32_t code_page, uint32_t flags, const char16_t *text, int units,
                            char *out, int bytes, const char *default_char,
                            int *used_default) noexcept
{
    // Windows demands a null pointer here for CP_UTF8, so the local is passed only when the caller
    // asked for the answer.
    BOOL used = FALSE;
    const int written =
        WideCharToMultiByte(code_page, flags, wide(text), units, out, bytes, default_char,
                            used_default != nullptr ? &used : nullptr);
    if (used_default != nullptr) {
        *used_default = used ? 1 : 0;
    }
    return written;
}

// Windows account names are not case-sensitive: names equal without regard to letter case,
// by the system's own ordinal comparison, are one account.
int same_account(const char16_t *a, const char16_t *b) noexcept
{
    // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as two different
    // accounts.
    return CompareStringOrdinal(wide(a), -1, wide(b), -1, TRUE) == CSTR_EQUAL ? 1 : 0;
}

// The token's user, named by its SID: the account's own spelling, whatever spelling the
// logon accepted (letter case, a DNS domain name, a principal name). This computer's own
// accounts are answered by the bare name, as the logon names them.
int account_of_logon(void *token, const char16_t *, const char16_t *, char16_t *account,
                     uint32_t units, nt_logon_refusal *refusal) noexcept
{
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD length = 0;
    wchar_t name[NT_ACCOUNT_UNITS];
    wchar_t domain[NT_ACCOUNT_UNITS];
    DWORD name_units = NT_ACCOUNT_UNITS;
    DWORD domain_units = NT_ACCOUNT_UNITS;
    SID_NAME_USE use;
    if (!GetTokenInformation(token, TokenUser, &info, sizeof info, &length) ||
        !LookupAccountSidW(nullptr, info.user.User.Sid, name, &name_units, domain, &domain_units,
                           &use)) {
        describe_logon_error(GetLastError(), refusal);
        return 0;
    }
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD computer_units = MAX_COMPUTERNAME_LENGTH + 1;
    const bool local = GetComputerNameW(computer, &computer_units) &&
                       CompareStringOrdinal(domain, -1, computer, -1, TRUE) == CSTR_EQUAL;
    const std::size_t prefix = local ? 0 : domain_units + 1;
    if (prefix + name_units >= units) {
        describe_logon_error(ERROR_INSUFFICIENT_BUFFER, refusal);
        return 0;
    }
    if (!local) {
        std::memcpy(account, domain, domain_units * sizeof(wchar_t));
        account[domain_units] = u'\\';
    }
    std::memcpy(account + prefix, name, (name_units + 1) * sizeof(wchar_t));
    return 1;
}

const nt_platform windows_platform = {
    wksta_get_info,
    get_any_dc_name,
    get_dc_name,
    user_get_info,
    user_enum,
    buffer_free,
    logon_user,
    close_handle,
    multi_byte_to_wide_char,
    wide_char_to_multi_byte,
    same_account,
    account_of_logon,
};

}  // namespace

// The table has static storage, so the pointer stays valid while the program runs and is not to be
// freed.
extern "C" const nt_platform *nt_system_platform(void) noexcept
{
    return &windows_platform;
}
