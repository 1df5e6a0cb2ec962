// Test aid of the headless network client: how often the frame driver ticked it.
#pragma once

struct NetHeadlessCounts {
    unsigned polls;
    unsigned idle_polls;
    unsigned connects;
};
const NetHeadlessCounts* net_headless_counts();
void net_headless_reset();
