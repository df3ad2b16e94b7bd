#pragma once

// Clang's thread-safety attributes, under names of this library: which lock guards a
// field, which lock a function needs or takes. The clang build checks them
// (-Wthread-safety); other compilers see nothing.
#if defined(__clang__)
#define VYKAPI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VYKAPI_THREAD_ANNOTATION(x)
#endif

// A class that is a lock.
#define VYKAPI_CAPABILITY(name) VYKAPI_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their lifetime (a guard).
#define VYKAPI_SCOPED_CAPABILITY VYKAPI_THREAD_ANNOTATION(scoped_lockable)
// The field is read and written only with the lock held.
#define VYKAPI_GUARDED_BY(lock) VYKAPI_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer points at is read and written only with the lock held.
#define VYKAPI_PT_GUARDED_BY(lock) VYKAPI_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller holds the lock.
#define VYKAPI_REQUIRES(...) VYKAPI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes, or lets go of, the lock.
#define VYKAPI_ACQUIRE(...) VYKAPI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VYKAPI_RELEASE(...) VYKAPI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VYKAPI_TRY_ACQUIRE(...) VYKAPI_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The caller does not hold the lock (the function takes it, or must not run under it).
#define VYKAPI_EXCLUDES(...) VYKAPI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function returns a reference to the lock.
#define VYKAPI_RETURN_CAPABILITY(lock) VYKAPI_THREAD_ANNOTATION(lock_returned(lock))
// Left out of the check, with a comment saying why.
#define VYKAPI_NO_THREAD_SAFETY_ANALYSIS VYKAPI_THREAD_ANNOTATION(no_thread_safety_analysis)
