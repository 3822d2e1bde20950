/*
 * The system logon's service, checked before a logon needs it: on Linux the PAM service
 * file of the library's logon and the modules that its auth and account stacks name, as
 * libpam would load them. Windows' logon needs no such file: nothing is found there.
 *
 * Callable from C and C++, never throws. Reads files only; takes no lock.
 */
#ifndef NT_LOGON_SERVICE_H
#define NT_LOGON_SERVICE_H

#include "nt_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nt_service_gap_kind {
    NT_SERVICE_FILE_MISSING,    /* no service file: PAM takes its service "other" instead */
    NT_SERVICE_INCLUDE_MISSING, /* a line includes a file that does not exist */
    NT_SERVICE_MODULE_MISSING   /* a line names a module that is not installed */
} nt_service_gap_kind;

/* What keeps the service from working. The strings live until the report returns. */
typedef struct nt_service_gap {
    nt_service_gap_kind kind;
    const char *service; /* the service's name ("mod_auth_movari2") */
    const char *file;    /* the file and line that name the gap; for a missing service */
    unsigned line;       /* file, where it was looked for first, and line 0 */
    const char *name;    /* the module or included file as the line writes it */
    const char *path;    /* where PAM looks for it */
    const char *package; /* the Debian package that brings the module, or NULL */
} nt_service_gap;

typedef void (*nt_service_gap_report)(const nt_service_gap *gap, void *context);

/*
 * Calls report for each gap in the service: once for each missing module, at the first
 * line that names it, and for each missing include; or once when the service file itself
 * is missing. Lines PAM marks to skip a missing module ("-auth") and the stacks the logon
 * never runs (password, session) do not count. Returns the number of gaps.
 */
int nt_logon_service_gaps(nt_service_gap_report report, void *context) NT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NT_LOGON_SERVICE_H */
