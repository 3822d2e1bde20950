// The kinds of logon refusal, and what a Windows logon error stands for: the same on every
// platform, so that the fake platform and the tests read them as Windows would.
#include "nt_logon.h"

extern "C" const char *nt_refusal_kind_text(nt_refusal_kind kind) noexcept
{
    switch (kind) {
    case NT_REFUSAL_NONE:
        return "not refused";
    case NT_REFUSAL_WRONG_PASSWORD:
        return "wrong name or password";
    case NT_REFUSAL_SERVICE:
        return "logon service or module missing";
    case NT_REFUSAL_INFO_UNAVAILABLE:
        return "authentication information unavailable";
    case NT_REFUSAL_ACCOUNT_DISABLED:
        return "account expired, disabled or locked";
    case NT_REFUSAL_PASSWORD_CHANGE:
        return "a new password is required";
    case NT_REFUSAL_PASSWORD_EXPIRED:
        return "the password has expired";
    case NT_REFUSAL_OTHER:
        break;
    }
    return "refused";
}

extern "C" nt_refusal_kind nt_refusal_of_windows_error(uint32_t code) noexcept
{
    switch (code) {
    case NT_STATUS_LOGON_FAILURE:
        return NT_REFUSAL_WRONG_PASSWORD;
    case 1311:  // ERROR_NO_LOGON_SERVERS
        return NT_REFUSAL_SERVICE;
    case 1331:  // ERROR_ACCOUNT_DISABLED
    case 1909:  // ERROR_ACCOUNT_LOCKED_OUT
    case 1793:  // ERROR_ACCOUNT_EXPIRED
        return NT_REFUSAL_ACCOUNT_DISABLED;
    case 1907:  // ERROR_PASSWORD_MUST_CHANGE
        return NT_REFUSAL_PASSWORD_CHANGE;
    case 1330:  // ERROR_PASSWORD_EXPIRED
        return NT_REFUSAL_PASSWORD_EXPIRED;
    default:
        return NT_REFUSAL_OTHER;
    }
}
