// User lookups with the one-user cache, and the once-per-process security message. The
// module-wide lock guards the cache and the message counter; it is never held across a
// platform call or the event log.
#include "nt_user_info.h"

#include <cstdlib>
#include <cstring>

#include "event_log.h"
#include "module_lock.h"
#include "nt_domain.h"
#include "nt_logon.h"
#include "platform.h"
#include "user_info.h"
#include "wide_text.h"

namespace {

constexpr std::size_t name_units = NT_NAME_UNITS - 1;
constexpr int narrow_name_units = 2048;  // a narrow name converts into at most 2,047 characters

// Guarded by the module-wide lock.
nt_user_w cached_user;
bool cache_holds_user = false;
int security_messages = 0;

nt_user_w *copy_of(const nt_user_w &record)
{
    auto *copy = static_cast<nt_user_w *>(std::malloc(sizeof(nt_user_w)));
    if (copy != nullptr) {
        std::memcpy(copy, &record, sizeof record);
    }
    return copy;
}

// The first refusal for lack of rights in the process tells the administrator what to
// change; the counter is raised even when the event log cannot be written.
void note_refusal(nt_status status)
{
    if (status != NT_STATUS_ACCESS_DENIED) {
        return;
    }
    bool first = false;
    {
        module_lock_scope hold;
        if (security_messages == 0) {
            security_messages = 1;
            first = true;
        }
    }
    if (first) {
        event_log_printf(
            "Windows Security Error: Local user SYSTEM has no privileges in the domain "
            "controller to access Network functions.\nPlease enable \"Pre-Windows 2000 "
            "Compatible Access\" to Everyone in the domain controller and reboot it.\n");
    }
}

nt_status get_info(const char16_t *server, const char16_t *user, void **block)
{
    *block = nullptr;
    const nt_status status = nt_detail::platform().NetUserGetInfo(server, user, 3, block);
    note_refusal(status);
    return status;
}

bool present(const char16_t *text)
{
    return text != nullptr && text[0] != 0;
}

void build_record(const char16_t *name, const nt_user_info_3 &info, nt_user_w &out)
{
    std::memset(&out, 0, sizeof out);
    nt_detail::wide_copy_cut(out.name, name, name_units);
    out.user_id = info.usri3_user_id;
    out.primary_group_id = info.usri3_primary_group_id;
    if (present(info.usri3_home_dir)) {
        if (present(info.usri3_home_dir_drive)) {
            out.home_dir[0] = info.usri3_home_dir_drive[0];
            out.home_dir[1] = u':';
            nt_detail::wide_copy_cut(out.home_dir + 2, info.usri3_home_dir, NT_HOME_DIR_UNITS - 3);
        } else {
            nt_detail::wide_copy_cut(out.home_dir, info.usri3_home_dir, NT_HOME_DIR_UNITS - 1);
        }
    }
    if (present(info.usri3_full_name)) {
        nt_detail::wide_copy_cut(out.full_name, info.usri3_full_name, name_units);
    }
}

}  // namespace

extern "C" nt_user_w *nt_user_info_w(const char16_t *name) noexcept
{
    // The record and the cache keep the name as asked; a longer one would be kept cut, and
    // the cut name would then answer for a different account. Such names are refused.
    if (name == nullptr || nt_detail::wide_length(name) > name_units) {
        return nullptr;
    }
    {
        module_lock_scope hold;
        if (cache_holds_user && nt_detail::wide_equal(cached_user.name, name)) {
            return copy_of(cached_user);
        }
    }

    char16_t work[NT_NAME_UNITS];
    nt_detail::wide_copy_cut(work, name, name_units);
    char16_t *user = work;
    char16_t *server = nullptr;  // a copy from nt_dc_name / nt_any_dc_name, or none
    char16_t *last_backslash = nullptr;
    for (char16_t *c = work; *c != 0; ++c) {
        if (*c == u'\\') {
            last_backslash = c;
        }
    }
    if (last_backslash != nullptr) {
        // DOMAIN\user: asked of that domain's controller, or of this computer without one.
        *last_backslash = 0;
        user = last_backslash + 1;
        server = nt_dc_name(work);
    }

    void *block = nullptr;
    nt_status status = get_info(server, user, &block);
    // A bare name (or a domain without a controller) that this computer does not know is
    // asked once more, of a controller of the primary domain.
    if (server == nullptr &&
        (status == NT_STATUS_USER_NOT_FOUND || status == NT_STATUS_LOGON_FAILURE)) {
        server = nt_any_dc_name();
        if (server != nullptr) {
            nt_detail::release(block);
            status = get_info(server, user, &block);
        }
    }
    nt_free(server);
    if (status != NT_STATUS_SUCCESS || block == nullptr) {
        nt_detail::release(block);
        return nullptr;
    }

    nt_user_w record;
    build_record(name, *static_cast<const nt_user_info_3 *>(block), record);
    nt_detail::release(block);
    {
        module_lock_scope hold;
        cached_user = record;
        cache_holds_user = true;
    }
    return copy_of(record);
}

extern "C" nt_user *nt_user_info(const char *name) noexcept
{
    if (name == nullptr) {
        return nullptr;
    }
    char16_t wide[narrow_name_units];
    if (!nt_detail::to_wide(name, wide, narrow_name_units)) {
        return nullptr;
    }
    nt_user_w *found = nt_user_info_w(wide);
    if (found == nullptr) {
        return nullptr;
    }
    auto *record = static_cast<nt_user *>(std::calloc(1, sizeof(nt_user)));
    // The name must come out whole and exactly; the descriptive fields may be cut.
    if (record != nullptr &&
        !nt_detail::to_narrow_exact(found->name, record->name, sizeof record->name)) {
        std::free(record);
        record = nullptr;
    }
    if (record != nullptr) {
        record->user_id = found->user_id;
        record->primary_group_id = found->primary_group_id;
        nt_detail::to_narrow_cut(found->home_dir, record->home_dir, sizeof record->home_dir);
        nt_detail::to_narrow_cut(found->full_name, record->full_name, sizeof record->full_name);
    }
    nt_free(found);
    return record;
}

namespace nt_detail {

void forget_user_cache() noexcept
{
    module_lock_scope hold;
    std::memset(&cached_user, 0, sizeof cached_user);
    cache_holds_user = false;
    security_messages = 0;
}

}  // namespace nt_detail
