// Windows' logon has no service file of its own to check.
#include "nt_logon_service.h"

extern "C" int nt_logon_service_gaps(nt_service_gap_report, void *) noexcept
{
    return 0;
}
