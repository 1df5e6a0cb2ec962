// Cooperative guest contexts on ucontext, each with an mmap'd stack below a guard page.
// Under AddressSanitizer every switch is announced, and each guest stack, and the host's
// stack while a guest runs, are registered as leak-check roots: a program may exit() from
// deep inside a guest, and what only the abandoned frames point to is still reachable.
#include "platform/guest_context.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(ENG_ASAN) || defined(__SANITIZE_ADDRESS__)
#define GC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GC_ASAN 1
#endif
#endif

#ifdef GC_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
void __lsan_register_root_region(const void* p, size_t size);
void __lsan_unregister_root_region(const void* p, size_t size);
}
#endif

struct GuestContext {
    ucontext_t guest;
    ucontext_t host;
    void* map;           // whole mapping, guard page first
    size_t map_bytes;
    void* stack;         // usable stack above the guard page
    size_t stack_bytes;
    GuestEntryFn entry;
    void* arg;
    bool finished;
    GuestContext* outer;  // context current when this one was switched in
#ifdef GC_ASAN
    void* guest_fake;
    const void* host_bottom;
    size_t host_size;
    bool host_rooted;
#endif
};

namespace {

thread_local GuestContext* g_current = nullptr;
thread_local GuestContext* g_starting = nullptr;

#ifdef GC_ASAN
// While the guest runs, the leak checker scans only its stack as the thread's stack.
void root_host_stack(GuestContext* c, bool on) {
    if (on && !c->host_rooted && c->host_bottom && c->host_size) {
        __lsan_register_root_region(c->host_bottom, c->host_size);
        c->host_rooted = true;
    } else if (!on && c->host_rooted) {
        __lsan_unregister_root_region(c->host_bottom, c->host_size);
        c->host_rooted = false;
    }
}
#endif

void trampoline() {
    GuestContext* c = g_starting;
#ifdef GC_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &c->host_bottom, &c->host_size);
    root_host_stack(c, true);
#endif
    c->entry(c->arg);
    c->finished = true;
    g_current = c->outer;
#ifdef GC_ASAN
    root_host_stack(c, false);
    // Null save slot: this stack is done for good.
    __sanitizer_start_switch_fiber(nullptr, c->host_bottom, c->host_size);
#endif
    setcontext(&c->host);
}

}  // namespace

GuestContext* guest_context_create(size_t stack_bytes, GuestEntryFn entry, void* arg) {
    if (!entry || stack_bytes == 0) return nullptr;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = 4096;
    size_t p = (size_t)page;
    size_t usable = (stack_bytes + p - 1) / p * p;
    size_t total = usable + p;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (map == MAP_FAILED) {
        fprintf(stderr, "[GUEST] cannot map a %zu-byte guest stack\n", total);
        return nullptr;
    }
    // Stacks grow down: the lowest page catches an overflow.
    if (mprotect(map, p, PROT_NONE) != 0) {
        munmap(map, total);
        fprintf(stderr, "[GUEST] cannot protect the guest stack's guard page\n");
        return nullptr;
    }
    GuestContext* c = (GuestContext*)calloc(1, sizeof(GuestContext));
    if (!c) {
        munmap(map, total);
        return nullptr;
    }
    c->map = map;
    c->map_bytes = total;
    c->stack = (uint8_t*)map + p;
    c->stack_bytes = usable;
    c->entry = entry;
    c->arg = arg;
    if (getcontext(&c->guest) != 0) {
        munmap(map, total);
        free(c);
        return nullptr;
    }
    c->guest.uc_stack.ss_sp = c->stack;
    c->guest.uc_stack.ss_size = c->stack_bytes;
    c->guest.uc_link = nullptr;
    makecontext(&c->guest, trampoline, 0);
#ifdef GC_ASAN
    __lsan_register_root_region(c->stack, c->stack_bytes);
#endif
    return c;
}

void guest_context_switch(GuestContext* ctx) {
    if (!ctx || ctx->finished || ctx == g_current) return;
    ctx->outer = g_current;
    g_current = ctx;
    g_starting = ctx;
#ifdef GC_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, ctx->stack, ctx->stack_bytes);
#endif
    swapcontext(&ctx->host, &ctx->guest);
#ifdef GC_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void guest_context_yield() {
    GuestContext* c = g_current;
    if (!c) return;
    g_current = c->outer;
#ifdef GC_ASAN
    root_host_stack(c, false);
    __sanitizer_start_switch_fiber(&c->guest_fake, c->host_bottom, c->host_size);
#endif
    swapcontext(&c->guest, &c->host);
#ifdef GC_ASAN
    __sanitizer_finish_switch_fiber(c->guest_fake, &c->host_bottom, &c->host_size);
    root_host_stack(c, true);
#endif
}

bool guest_context_finished(const GuestContext* ctx) { return ctx && ctx->finished; }

GuestContext* guest_context_current() { return g_current; }

void guest_context_destroy(GuestContext* ctx) {
    if (!ctx || ctx == g_current) return;
#ifdef GC_ASAN
    __lsan_unregister_root_region(ctx->stack, ctx->stack_bytes);
#endif
    munmap(ctx->map, ctx->map_bytes);
    free(ctx);
}
