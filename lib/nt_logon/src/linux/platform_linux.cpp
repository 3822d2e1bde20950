// The platform table of the Linux build: the account services of the system (README.md).
#include <cstdlib>

#include "linux_operations.h"
#include "utf16_text.h"

namespace {

nt_status buffer_free(void *block) noexcept
{
    std::free(block);
    return NT_STATUS_SUCCESS;
}

const nt_platform linux_platform = {
    nt_linux::net_wksta_get_info,
    nt_linux::net_get_any_dc_name,
    nt_linux::net_get_dc_name,
    nt_linux::net_user_get_info,
    nt_linux::net_user_enum,
    buffer_free,
    nt_linux::logon_user_w,
    nt_linux::close_handle,
    nt_detail::multi_byte_to_wide_char,
    nt_detail::wide_char_to_multi_byte,
    nt_linux::same_account_w,
    nt_linux::account_of_logon_w,
};

}  // namespace

extern "C" const nt_platform *nt_system_platform(void) noexcept
{
    return &linux_platform;
}
