// Fatal stops of the runtime: exit statuses 4, 5 and 6 with their texts, the tag, and the
// stop hook. Each runs in a child process.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/m68k_runtime.h"
#include "platform/guest_context.h"
#include "tests/runtime/fixture.h"

namespace {

using namespace fx;

// Drives the runtime into its fatal stops and checks the exit status and stderr text of the
// process that dies. The bodies below prepare the shared cpu with setup, provoke one stop each,
// and are mostly run through on_guest_context, so that the deep recursion uses the guest stack.
// EXPECT_EXIT runs them in a child, which leaves the parent's cpu and stop hook untouched. One
// body runs to the deepest allowed nesting instead and reports its own checks by exit status.
M68kCpu cpu;

// Runs body on a 64 MB guest context, the way the base board runs its guest.
void on_guest_context(void (*body)()) {
    // The body travels as the void* argument and is cast back in a lambda without captures, which
    // can serve as a plain function pointer.
    GuestContext* ctx = guest_context_create(GUEST_STACK_BYTES, [](void* b) { ((void (*)())b)(); }, (void*)body);
    if (!ctx) {
        fprintf(stderr, "no guest context\n");
        exit(99);
    }
    guest_context_switch(ctx);
    // Reached only if the body gave control back instead of ending the process; 98 and 99 are
    // statuses no test here expects, so either one shows up as a failure.
    bool done = guest_context_finished(ctx);
    guest_context_destroy(ctx);
    if (!done) exit(98);
}

void overflow_by_calls() {
    setup(&cpu);
    m68k_set_reg32(&cpu.regs, M68K_D0, 4095);  // host call + 4095 BSRs: the 4097th frame
    host_call(RECURSE);
}
void overflow_by_interrupt() {
    setup(&cpu);
    // Fills the shadow stack by its counter alone, so the interrupt's own frame is the first one
    // that does not fit.
    cpu.shadow.depth = M68K_SHADOW_FRAMES;
    m68k_take_irq(7);
}
void fell_off_end() {
    setup(&cpu);
    host_call(FELL_OFF);
}
void returned_without_any_trap() {
    setup(&cpu);
    // The frame is reported as returned while no unwind is under way, and setup left no trap to
    // name as the cause.
    m68k_shadow_push(0x100);
    m68k_call_returned(1);
}
void call_to_untranslated() {
    setup(&cpu);
    cpu.clock.frame = 3;
    host_call(0x1234);
}
void rte_without_interrupt() {
    setup(&cpu);
    host_call(IRQ_RTE);
}
void handler_without_rte() {
    setup(&cpu);
    m68k_take_irq(4);
}
void vector_to_untranslated() {
    setup(&cpu);
    m68k_take_irq(6);
}
void own_tag() {
    setup(&cpu, "UX");
    m68k_rte();
}

struct ExitCase {
    const char* what;
    void (*body)();
    int status;
    // Found anywhere in the output, so a [TRAP] line may come first; the closing $ allows nothing
    // after the stop line.
    const char* pattern;  // stderr, regular expression
};

TEST(RuntimeExit, FatalStopsEndWithTheirStatusAndText) {
    const ExitCase cases[] = {
        {"4097th frame by calls", overflow_by_calls, 4,
         "\\[ZV\\] shadow stack overflow at 0000900A -- stopping\n$"},
        {"4097th frame by an interrupt", overflow_by_interrupt, 4,
         "\\[ZV\\] shadow stack overflow at FFFFFFFF -- stopping\n$"},
        {"routine fell off its end", fell_off_end, 5,
         "\\[ZV\\] call frame 1 returned without rts \\(last trap: frame 0: 0x008000 -> 0x00008004: "
         "fell off function end\\) -- stopping\n$"},
        {"no trap before", returned_without_any_trap, 5,
         "\\[ZV\\] call frame 1 returned without rts \\(last trap: none\\) -- stopping\n$"},
        {"call to an address without translation", call_to_untranslated, 5,
         "\\[TRAP\\] f3 at 0x00F000 -> 0x00001234: jump to an address that is no known instruction\n"
         "\\[ZV\\] call frame 1 returned without rts \\(last trap: frame 3: 0x00F000 -> 0x00001234: jump to an "
         "address that is no known instruction\\) -- stopping\n$"},
        {"rte outside an interrupt", rte_without_interrupt, 6,
         "\\[ZV\\] rte with no interrupt on the shadow stack -- stopping\n$"},
        {"handler ended without rte", handler_without_rte, 6,
         "\\[ZV\\] irq handler 0000D300 ended without rte \\(last trap: frame 0: 0x00D300 -> 0x0000D302: fell off "
         "function end\\) -- stopping\n$"},
        {"vector without translation", vector_to_untranslated, 6,
         "\\[ZV\\] irq handler 00009999 ended without rte \\(last trap: frame 0: 0xFFFFFFFF -> 0x00009999: jump to "
         "an address that is no known instruction\\) -- stopping\n$"},
        {"the binding's own tag", own_tag, 6, "\\[UX\\] rte with no interrupt on the shadow stack -- stopping\n$"},
    };
    // This style starts the test binary afresh for the child, so no threads or guest contexts are
    // inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(on_guest_context(c.body), ::testing::ExitedWithCode(c.status), c.pattern);
    }
}

void deepest_allowed() {
    setup(&cpu);
    m68k_set_reg32(&cpu.regs, M68K_D0, 4094);  // host call + 4094 BSRs: 4096 frames
    int r = host_call(RECURSE);
    // The sentinel, the host call and 4094 BSRs make 4096 pushes; after the returns only the
    // sentinel remains.
    bool ok = r == 0 && cpu.shadow.depth == 1 && cpu.shadow.push_count == 4096 &&
              m68k_reg32(&cpu.regs, M68K_A7) == kStackTop;
    exit(ok ? 0 : 1);
}

TEST(RuntimeExit, FourThousandNinetySixFramesRunOnTheGuestContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(on_guest_context(deepest_allowed), ::testing::ExitedWithCode(0), "");
}

void hook(const char* text) {
    fprintf(stderr, "[HOOK] %s\n", text);
    // A hook that stops again must not be called a second time.
    m68k_fatal(9, "stopped inside the hook");
}
void fatal_with_hook() {
    setup(&cpu);
    m68k_set_stop_hook(hook);
    // Status 5 never reaches the parent: the hook's nested stop ends the process first, with 9.
    m68k_fatal(5, "first");
}

TEST(RuntimeExit, StopHookIsCalledOnceAndCleared) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatal_with_hook(), ::testing::ExitedWithCode(9),
                "\\[ZV\\] first -- stopping\n\\[HOOK\\] first\n\\[ZV\\] stopped inside the hook -- stopping\n$");
}

}  // namespace
