// Threads, mutexes and condition variables as opaque handles, created on demand and owned
// by their caller. A handle is a plain pointer, so a module's statics that hold them stay
// trivially destructible (nothing of them runs at exit).
#pragma once

struct PlatThread;
struct PlatMutex;
struct PlatCond;

typedef void (*PlatThreadFn)(void* ctx);

// Starts fn(ctx) on a new thread; null when the thread cannot be made.
PlatThread* plat_thread_start(PlatThreadFn fn, void* ctx);
// Waits for the thread's end and frees the handle; false when the join failed.
bool plat_thread_join(PlatThread* t);

// Null when the object cannot be made.
PlatMutex* plat_mutex_create();
void plat_mutex_destroy(PlatMutex* m);
void plat_mutex_lock(PlatMutex* m);
void plat_mutex_unlock(PlatMutex* m);

PlatCond* plat_cond_create();
void plat_cond_destroy(PlatCond* c);
// Releases m while waiting; m is held again on return (wake-ups may be spurious).
void plat_cond_wait(PlatCond* c, PlatMutex* m);
// As plat_cond_wait, for at most ms milliseconds on the monotonic clock (a change of the
// wall clock neither shortens nor stretches it); false on time-out.
bool plat_cond_wait_ms(PlatCond* c, PlatMutex* m, int ms);
void plat_cond_signal(PlatCond* c);
void plat_cond_broadcast(PlatCond* c);
