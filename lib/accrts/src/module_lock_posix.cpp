// The module-wide lock on POSIX: a statically initialised pthread mutex.
#include "module_lock.h"

#include <pthread.h>

#include <cstdlib>

namespace {
// Where the C library offers it, an error-checking mutex: a thread that takes the lock it
// already holds (a call made under the lock that takes it again) stops at once with a
// clear crash instead of hanging the request thread for good.
#ifdef PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP
pthread_mutex_t module_mutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
#else
pthread_mutex_t module_mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
}  // namespace

void module_lock_acquire(void) noexcept
{
    // The lock fails only on misuse (taking it twice in one thread); carrying on unguarded
    // would corrupt the caches, so stop instead.
    if (pthread_mutex_lock(&module_mutex) != 0) {
        std::abort();
    }
}

void module_lock_release(void) noexcept
{
    pthread_mutex_unlock(&module_mutex);
}
