// Cooperative guest contexts, each with an mmap'd stack below a guard page. On x86-64 a
// switch saves only what the ABI has the callee keep (swapcontext also swaps the signal
// mask, a system call per switch, which the older board's 400 switches a frame can't
// afford); elsewhere it is ucontext.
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

#if defined(__x86_64__)
#define GC_ASM_SWITCH 1
// Saves rbp, rbx, r12-r15, MXCSR and the x87 control word on the running stack, stores
// its pointer in *save_sp and continues on next_sp, which the same routine (or
// guest_context_create's initial frame) saved.
extern "C" void gc_switch_stack(void** save_sp, void* next_sp);
asm(R"(
    .text
    .globl gc_switch_stack
    .hidden gc_switch_stack
    .type gc_switch_stack, @function
gc_switch_stack:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size gc_switch_stack, .-gc_switch_stack
)");
#endif

struct GuestContext {
#ifdef GC_ASM_SWITCH
    void* guest_sp;
    void* host_sp;
#else
    ucontext_t guest;
    ucontext_t host;
#endif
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
#ifdef GC_ASM_SWITCH
    gc_switch_stack(&c->guest_sp, c->host_sp);  // never switched to again
#else
    setcontext(&c->host);
#endif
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
#ifdef GC_ASM_SWITCH
    // The frame gc_switch_stack pops on the first switch: control words, six zeroed
    // registers, then a return into the trampoline, entered as if called (rsp = 8 mod 16).
    uint64_t* top = (uint64_t*)(((uintptr_t)c->stack + c->stack_bytes) & ~(uintptr_t)15);
    top[-1] = 0;
    top[-2] = (uint64_t)(uintptr_t)&trampoline;
    for (int i = 3; i <= 8; i++) top[-i] = 0;
    uint32_t mxcsr;
    uint16_t fpucw;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(fpucw));
    top[-9] = (uint64_t)mxcsr | (uint64_t)fpucw << 32;
    c->guest_sp = &top[-9];
#else
    if (getcontext(&c->guest) != 0) {
        munmap(map, total);
        free(c);
        return nullptr;
    }
    c->guest.uc_stack.ss_sp = c->stack;
    c->guest.uc_stack.ss_size = c->stack_bytes;
    c->guest.uc_link = nullptr;
    makecontext(&c->guest, trampoline, 0);
#endif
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
#ifdef GC_ASM_SWITCH
    gc_switch_stack(&ctx->host_sp, ctx->guest_sp);
#else
    swapcontext(&ctx->host, &ctx->guest);
#endif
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
#ifdef GC_ASM_SWITCH
    gc_switch_stack(&c->guest_sp, c->host_sp);
#else
    swapcontext(&c->guest, &c->host);
#endif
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
