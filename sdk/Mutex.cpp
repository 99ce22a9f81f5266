/*
 * Wraps one POSIX mutex set up as recursive, so a thread that already holds it can lock it again,
 * as long as each Lock gets a matching Unlock. Every pthread call's nonzero result is printed with
 * its code and otherwise ignored, so no method reports failure to its caller.
 */
#include "sdk/Mutex.h"

#include <cstdio>

namespace ZKBSdk {

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        printf("Failed to pthread_mutexattr_init %d\n", rc);
    // Recursive type: a second Lock by the owning thread only raises a count instead of blocking
    // that thread against itself.
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0)
        printf("Failed to pthread_mutexattr_settype %d\n", rc);
    rc = pthread_mutex_init(&m_mutex, &attr);
    if (rc != 0)
        printf("Failed to pthread_mutex_init %d\n", rc);
    // The attribute object is needed only by pthread_mutex_init, so it is released right after.
    rc = pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        printf("Failed to pthread_mutexattr_destroy %d\n", rc);
}

Mutex::~Mutex()
{
    const int rc = pthread_mutex_destroy(&m_mutex);
    if (rc != 0)
        printf("Failed to pthread_mutex_destroy: %d\n", rc);
}

void Mutex::Lock()
{
    const int rc = pthread_mutex_lock(&m_mutex);
    if (rc != 0)
        printf("Failed to pthread_mutex_lock: %d\n", rc);
}

void Mutex::Unlock()
{
    const int rc = pthread_mutex_unlock(&m_mutex);
    if (rc != 0)
        printf("Failed to pthread_mutex_unlock: %d\n", rc);
}

} // namespace ZKBSdk
