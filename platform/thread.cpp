// POSIX threads behind the handles.
#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include <new>

// Both the caller's handle and the new thread's argument, so it must outlive the thread; only a
// successful join frees it.
struct PlatThread {
    pthread_t id;
    PlatThreadFn fn;
    void* ctx;
};
struct PlatMutex {
    pthread_mutex_t m;
};
struct PlatCond {
    pthread_cond_t c;
};

namespace {
// Reads fn and ctx but not id, which pthread_create may still be storing while this already runs.
void* thread_main(void* arg) {
    PlatThread* t = (PlatThread*)arg;
    t->fn(t->ctx);
    return nullptr;
}
}  // namespace

PlatThread* plat_thread_start(PlatThreadFn fn, void* ctx) {
    PlatThread* t = new (std::nothrow) PlatThread{};
    if (!t) return nullptr;
    // Both fields must be set before pthread_create, as the thread may read them at once.
    t->fn = fn;
    t->ctx = ctx;
    if (pthread_create(&t->id, nullptr, thread_main, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

bool plat_thread_join(PlatThread* t) {
    if (!t) return false;
    bool ok = pthread_join(t->id, nullptr) == 0;
    // After a failed join the thread may still use the record, so it is kept.
    if (ok) delete t;
    return ok;
}

PlatMutex* plat_mutex_create() {
    PlatMutex* m = new (std::nothrow) PlatMutex{};
    if (m && pthread_mutex_init(&m->m, nullptr) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

void plat_mutex_destroy(PlatMutex* m) {
    if (!m) return;
    pthread_mutex_destroy(&m->m);
    delete m;
}

void plat_mutex_lock(PlatMutex* m) { pthread_mutex_lock(&m->m); }
void plat_mutex_unlock(PlatMutex* m) { pthread_mutex_unlock(&m->m); }

PlatCond* plat_cond_create() {
    PlatCond* c = new (std::nothrow) PlatCond{};
    if (!c) return nullptr;
    // Timed waits measure on the monotonic clock.
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    ok = ok && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&c->c, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}

void plat_cond_destroy(PlatCond* c) {
    if (!c) return;
    pthread_cond_destroy(&c->c);
    delete c;
}

void plat_cond_wait(PlatCond* c, PlatMutex* m) { pthread_cond_wait(&c->c, &m->m); }
bool plat_cond_wait_ms(PlatCond* c, PlatMutex* m, int ms) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    // The deadline is absolute. With ms 2500 at 10 s and 700000000 ns it becomes 12 s and
    // 1200000000 ns, carried to 13 s and 200000000 ns. One carry is enough, as both parts are
    // below a second.
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // True says only that the time had not run out; the caller must test its own condition again.
    return pthread_cond_timedwait(&c->c, &m->m, &until) != ETIMEDOUT;
}
void plat_cond_signal(PlatCond* c) { pthread_cond_signal(&c->c); }
void plat_cond_broadcast(PlatCond* c) { pthread_cond_broadcast(&c->c); }
