/*
 * The three names the account library needs from the network, each looked up once and
 * kept in a process-wide cache: the computer's domain, a domain controller of its primary
 * domain, and the domain controller of a named domain (one domain at a time).
 *
 * Each answers a copy that the caller owns and releases with nt_free, or NULL when the
 * platform has no answer. A failed lookup of the computer's domain or of a controller of
 * its primary domain is remembered for 5 seconds: until then the call answers NULL without
 * asking the platform. A named domain's controller is asked again at the next call.
 * Callable from C and C++, from any thread, never throws; the module-wide lock is taken
 * only while a cache is read or replaced, never across a platform call.
 */
#ifndef NT_DOMAIN_H
#define NT_DOMAIN_H

#include "nt_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The domain or workgroup this computer belongs to. */
char16_t *nt_workstation_domain(void) NT_NOEXCEPT;

/* A domain controller of this computer's primary domain. */
char16_t *nt_any_dc_name(void) NT_NOEXCEPT;

/* The domain controller of domain (possibly empty; compared letter case and all). */
char16_t *nt_dc_name(const char16_t *domain) NT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NT_DOMAIN_H */
