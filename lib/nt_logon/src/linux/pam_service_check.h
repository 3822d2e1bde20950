// The PAM service of the Linux logon, read as libpam reads it, for the modules it would fail
// to load (see nt_logon_service.h).
#pragma once

#include <string>
#include <vector>

#include "nt_logon_service.h"

namespace nt_linux {

// Where a libpam finds what a service names.
struct pam_service_paths {
    std::vector<std::string> directories;  // searched in order for a service or include
    std::string module_directory;          // for a module named without a path
};

// This process's libpam: Debian's folders, or pam_wrapper's when that test libpam is active.
pam_service_paths system_pam_service_paths();

// nt_logon_service_gaps for the service under the given paths.
int pam_service_gaps(const pam_service_paths &paths, const char *service,
                     nt_service_gap_report report, void *context);

}  // namespace nt_linux
