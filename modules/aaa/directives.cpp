// Handler of the three file directives: an optional second word names the file's type,
// and "standard" (exactly so) is the only type there is.
#include "module_support.hpp"

#include <cstring>

#include "apr_strings.h"

extern "C" const char *set_auth_file_slot(cmd_parms *cmd, void *record, const char *path, const char *type)
{
    if (type != nullptr && std::strcmp(type, "standard") != 0) {
        return apr_pstrcat(cmd->pool, "Invalid auth file type: ", type, static_cast<char *>(nullptr));
    }
    // The server's setter makes a relative path relative to the server root.
    return ap_set_file_slot(cmd, record, path);
}
