// Cooperative contexts for guest code: a native stack of its own (64 MB, mmap'd, with a
// guard page), entered from the host context and yielding back to it. Guest code on it
// may be abandoned (never resumed) or end the process with exit().
#pragma once
#include <cstddef>

constexpr size_t GUEST_STACK_BYTES = 64u << 20;

struct GuestContext;
typedef void (*GuestEntryFn)(void* arg);

// Creates a context that starts entry(arg) on first switch. Null on failure.
GuestContext* guest_context_create(size_t stack_bytes, GuestEntryFn entry, void* arg);
// From the host: runs the context until it yields or its entry returns.
void guest_context_switch(GuestContext* ctx);
// From inside a context: back to the host that switched in.
void guest_context_yield();
// True once the entry function has returned.
bool guest_context_finished(const GuestContext* ctx);
// The context running now, null on the host.
GuestContext* guest_context_current();
// Frees the stack; never call it for the running context.
void guest_context_destroy(GuestContext* ctx);
