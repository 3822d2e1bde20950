/*
 * The module-wide lock: one mutex for the whole process, guarding the module's shared
 * caches (the login cache, the remembered sign-on clock offset and the Windows account
 * caches). It is statically initialised, so it works from the first call without any
 * start-up hook, and it never throws.
 *
 * Hold it only while shared state is read or replaced: never across a file read, a
 * network or logon call, or the event log writer.
 */
#ifndef MODULE_LOCK_H
#define MODULE_LOCK_H

#ifdef __cplusplus
#define MODULE_LOCK_NOEXCEPT noexcept
extern "C" {
#else
#define MODULE_LOCK_NOEXCEPT
#endif

void module_lock_acquire(void) MODULE_LOCK_NOEXCEPT;
void module_lock_release(void) MODULE_LOCK_NOEXCEPT;

#ifdef __cplusplus
}

/* Holds the module-wide lock for one scope, so that no way out of it forgets to release. */
struct module_lock_scope {
    module_lock_scope() noexcept
    {
        module_lock_acquire();
    }
    ~module_lock_scope()
    {
        module_lock_release();
    }
    module_lock_scope(const module_lock_scope &) = delete;
    module_lock_scope &operator=(const module_lock_scope &) = delete;
};
#endif

#endif /* MODULE_LOCK_H */
