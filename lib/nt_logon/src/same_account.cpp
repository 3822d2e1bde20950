// Whether two account names name one account: the platform's rule (names not case-sensitive
// on Windows, the password database's uid on Linux), asked without any lock held.
#include "nt_logon.h"

#include "platform.h"
#include "wide_text.h"

namespace {

constexpr int name_units = 2048;  // as the logon converts its names: 2,047 wide characters at most

}  // namespace

extern "C" int nt_same_account(const char *a, const char *b) noexcept
{
    // The empty name is no account, and the logon never answers one.
    if (a == nullptr || b == nullptr || a[0] == 0 || b[0] == 0) {
        return 0;
    }
    // The names as the logon reads them; one that does not convert is no account.
    char16_t wide_a[name_units];
    char16_t wide_b[name_units];
    if (!nt_detail::to_wide(a, wide_a, name_units) || !nt_detail::to_wide(b, wide_b, name_units)) {
        return 0;
    }
    return nt_detail::platform().SameAccountW(wide_a, wide_b) != 0 ? 1 : 0;
}
