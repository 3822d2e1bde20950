// The computer's domain as winbind knows it: the NetBIOS name of the domain this host is a
// member of ("CORP"), which a Windows member answers as its langroup. libwbclient is
// loaded when first needed, so that a host without Samba runs without it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "linux_names.h"

namespace nt_linux {

namespace {

// libwbclient.so.0's interface details (wbclient.h), the fields read here and those before.
struct wbc_interface_details {
    uint32_t interface_version;
    char *winbind_version;
    char winbind_separator;
    char *netbios_name;
    char *netbios_domain;
    char *dns_domain;
};

using interface_details_function = int (*)(wbc_interface_details **);
using free_memory_function = void (*)(void *);

}  // namespace

winbind_answer winbind_domain(std::string &domain, const char *socket)
{
    domain.clear();
    // Kept loaded for the process: the functions stay valid for later questions.
    static void *const library = dlopen("libwbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return winbind_answer::not_in_use;
    }
    const auto details_of =
        reinterpret_cast<interface_details_function>(dlsym(library, "wbcInterfaceDetails"));
    const auto free_memory =
        reinterpret_cast<free_memory_function>(dlsym(library, "wbcFreeMemory"));
    if (details_of == nullptr || free_memory == nullptr) {
        return winbind_answer::not_in_use;
    }
    wbc_interface_details *details = nullptr;
    // 0 is WBC_ERR_SUCCESS. Without an answer, a socket left in winbind's folder means a
    // winbindd that is down for now; without one, this host does not use winbind.
    if (details_of(&details) != 0 || details == nullptr) {
        struct stat status {};
        return stat(socket, &status) == 0 && S_ISSOCK(status.st_mode) ? winbind_answer::unavailable
                                                                      : winbind_answer::not_in_use;
    }
    // Names of the domain's accounts are DOMAIN\name only with the default separator.
    if (details->winbind_separator == '\\' && details->netbios_domain != nullptr) {
        domain = details->netbios_domain;
    }
    free_memory(details);
    return domain.empty() ? winbind_answer::not_in_use : winbind_answer::found;
}

}  // namespace nt_linux
