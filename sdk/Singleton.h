#pragma once

#include "sdk/Mutex.h"

#include <atomic>
#include <cstdlib>

namespace ZKBSdk {

// Process-wide object made on first use and destroyed at exit. Each
// Destroy is registered with atexit when its object is made, so the
// singletons die in the reverse order of their creation.
template <typename T> class CSingleton
{
public:
    static T* Instance()
    {
        T* p = s_pInstance.load(std::memory_order_acquire);
        if (p)
            return p;
        Mutex& m = CreationMutex();
        MutexLocker lock(m);
        p = s_pInstance.load(std::memory_order_relaxed);
        if (!p) {
            p = new T();
            s_pInstance.store(p, std::memory_order_release);
            std::atexit(&CSingleton<T>::Destroy);
        }
        return p;
    }

    static void Destroy()
    {
        T* p = s_pInstance.exchange(nullptr, std::memory_order_acq_rel);
        delete p;
    }

    virtual ~CSingleton() = default;

protected:
    CSingleton() = default;

private:
    // Function-local static: built once, thread-safely, on first use.
    static Mutex& CreationMutex()
    {
        static Mutex s_mutex;
        return s_mutex;
    }

    static std::atomic<T*> s_pInstance;
};

template <typename T> std::atomic<T*> CSingleton<T>::s_pInstance{nullptr};

} // namespace ZKBSdk
