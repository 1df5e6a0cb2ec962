// POSIX threads behind the handles.
#include "platform/thread.h"

#include <pthread.h>

#include <new>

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
void* thread_main(void* arg) {
    PlatThread* t = (PlatThread*)arg;
    t->fn(t->ctx);
    return nullptr;
}
}  // namespace

PlatThread* plat_thread_start(PlatThreadFn fn, void* ctx) {
    PlatThread* t = new (std::nothrow) PlatThread{};
    if (!t) return nullptr;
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
    if (c && pthread_cond_init(&c->c, nullptr) != 0) {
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
void plat_cond_broadcast(PlatCond* c) { pthread_cond_broadcast(&c->c); }
