// Puts the test process into a network namespace of its own with only loopback up, so
// that probes, broadcasts and fixed ports never reach the machine's real network.
#pragma once

// Once per process; false when no namespace could be made (the caller skips).
bool net_test_private_netns();

#define NET_TEST_NETNS()                                                     \
    do {                                                                     \
        if (!net_test_private_netns()) GTEST_SKIP() << "no network namespace"; \
    } while (0)
