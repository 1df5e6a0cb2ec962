// Headless body of the host: no window can be opened yet, so window mode fails to start.
#include "boards/mips/mb_host.h"

#include <cstdio>

int mb_host_init(int, int) {
    fprintf(stderr, "[HOST] no window host in this build\n");
    return 0;
}
void mb_host_pump() {}
int mb_host_has_window() { return 0; }
