// The module-wide lock on Windows: a statically initialised slim reader/writer lock, used
// exclusively (it needs no initialisation call and cannot fail).
#include "module_lock.h"

#include <windows.h>

namespace {
SRWLOCK module_srwlock = SRWLOCK_INIT;
}

void module_lock_acquire(void) noexcept
{
    AcquireSRWLockExclusive(&module_srwlock);
}

void module_lock_release(void) noexcept
{
    ReleaseSRWLockExclusive(&module_srwlock);
}
