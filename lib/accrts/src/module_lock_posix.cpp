// The module-wide lock on POSIX: a statically initialised pthread mutex.
#include "module_lock.h"

#include <pthread.h>

#include <cstdlib>

namespace {
pthread_mutex_t module_mutex = PTHREAD_MUTEX_INITIALIZER;
}

void module_lock_acquire(void) noexcept
{
    // A default mutex fails only on misuse (a deadlock on itself); carrying on unguarded
    // would corrupt the caches, so stop instead.
    if (pthread_mutex_lock(&module_mutex) != 0) {
        std::abort();
    }
}

void module_lock_release(void) noexcept
{
    pthread_mutex_unlock(&module_mutex);
}
