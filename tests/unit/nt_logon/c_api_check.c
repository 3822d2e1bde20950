/* The library's headers as C code sees them: they compile as C99 and link. */
#include "nt_domain.h"
#include "nt_logon.h"
#include "nt_platform.h"
#include "nt_user_info.h"

#include <stddef.h>

int c_api_logon_fails_without_a_name(void);

int c_api_logon_fails_without_a_name(void)
{
    char *account = NULL;
    const int status = nt_logon_user(NULL, "", &account);
    const int handed_back = account != NULL && account[0] == 0;
    nt_free(account);
    return status == NT_LOGON_FAILURE && handed_back && sizeof(nt_user) > NT_NAME_UNITS;
}
