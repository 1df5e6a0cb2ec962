/*
 * Binds the CPU cores' program entry points to whichever tables the running test put in two global
 * pointers, with empty tables standing in for null.
 */
#include "tests/older_sound/programs_fixture.h"

const ObM6809Program* g_sound_prog;
const ObM740Program* g_io_prog;
uint64_t g_sound_dispatches;

int ob_snd_prog_dispatch(ObM6809State* s) {
    static const ObM6809Program kEmpty = {};
    g_sound_dispatches++;
    return ob_m6809_dispatch(s, g_sound_prog ? g_sound_prog : &kEmpty);
}

int32_t ob_drixo_program(ObM740State* s) {
    static const ObM740Program kEmpty = {0x8000, 0, nullptr};
    return ob_m740_run(s, g_io_prog ? g_io_prog : &kEmpty);
}
