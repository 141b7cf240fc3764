/*
 * Counts the heap allocations and pthread lock calls a thread makes while an AllocationTrap lives
 * on it. In a plain build, malloc, calloc, realloc, posix_memalign, aligned_alloc and the global
 * operator new and delete are replaced by wrappers that count and then pass to glibc's __libc_
 * entry points. In the sanitizer hook build, a sanitizer allocation callback counts instead. The
 * lock functions are interposed in both builds and forward through dlsym. All counts go into
 * thread-local totals that never reset: a trap snapshots them when built, and counts() subtracts
 * that snapshot.
 */
#include "AllocationTrap.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap: replacing malloc and
// operator new would hand it blocks it never saw. The trap then counts through the sanitizer's
// allocation hook instead; the build sets VORL_ALLOCATION_TRAP_HOOKS for those sanitizers.
#if VORL_ALLOCATION_TRAP_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocation) (const volatile void*, std::size_t),
                                                          void (*onRelease) (const volatile void*));
#else
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);
#endif

namespace
{
// Number of live traps on this thread; both counters advance only while it is above zero, so a
// trap inside another keeps counting until the outer one dies.
thread_local int watchDepth = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

void noteAllocation() noexcept
{
    if (watchDepth > 0)
        ++allocationCount;
}

void noteLock() noexcept
{
    if (watchDepth > 0)
        ++lockCount;
}

template <typename Fn>
Fn nextSymbol (const char* name) noexcept
{
    // RTLD_NEXT yields the definition after this library's in lookup order, so the wrappers below
    // reach the real lock function instead of calling themselves.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

#if VORL_ALLOCATION_TRAP_HOOKS
void onAllocation (const volatile void*, std::size_t) noexcept
{
    noteAllocation();
}

void onRelease (const volatile void*) noexcept
{
}

// Runs during static initialisation, so the hooks are in place before any test body; the value is
// kept only to make the call happen.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
#endif
} // namespace

namespace vorl::test
{

AllocationTrap::AllocationTrap() : start { allocationCount, lockCount }
{
    ++watchDepth;
}

AllocationTrap::~AllocationTrap()
{
    --watchDepth;
}

TrapCounts AllocationTrap::counts() const
{
    // Totals since this trap was built; with nested traps, an outer trap's counts include
    // everything its inner ones saw.
    return { allocationCount - start.allocations, lockCount - start.locks };
}

} // namespace vorl::test

extern "C"
{
#if ! VORL_ALLOCATION_TRAP_HOOKS
void* malloc (std::size_t size)
{
    noteAllocation();
    // __libc_malloc enters glibc's allocator directly, without coming back through this malloc.
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    __libc_free (pointer);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
#endif

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLock();
    // Resolved once, on the first call, through a function-local static.
    static const auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return next (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteLock();
    static const auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    return next (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    noteLock();
    static const auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return next (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    noteLock();
    static const auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return next (lock);
}
}

#if ! VORL_ALLOCATION_TRAP_HOOKS
void* operator new (std::size_t size)
{
    noteAllocation();
    // A zero-byte request still takes one byte, so each new returns a distinct non-null pointer.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new (size, std::nothrow);
}

void operator delete (void* pointer) noexcept
{
    // Releases are not counted; blocks came from __libc_malloc, so they go back through
    // __libc_free.
    __libc_free (pointer);
}

void operator delete[] (void* pointer) noexcept
{
    __libc_free (pointer);
}

void operator delete (void* pointer, std::size_t) noexcept
{
    __libc_free (pointer);
}

void operator delete[] (void* pointer, std::size_t) noexcept
{
    __libc_free (pointer);
}
#endif
