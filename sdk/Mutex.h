#pragma once

#include <pthread.h>

namespace ZKBSdk {

// Recursive POSIX mutex: the owning thread may lock it again.
// Failures are printed to standard output and the caller goes on.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Locks for the lifetime of the guard.
class MutexLocker
{
public:
    explicit MutexLocker(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexLocker() { m_mutex.Unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& m_mutex;
};

} // namespace ZKBSdk
