// This binary's translated sound program: whatever the running test installed.
#include "tests/older_cpu/m6809_fixture.h"

const ObM6809Program* g_m6809_program = nullptr;

int ob_snd_prog_dispatch(ObM6809State* s) {
    static const ObM6809Program kEmpty = {};
    return ob_m6809_dispatch(s, g_m6809_program ? g_m6809_program : &kEmpty);
}
