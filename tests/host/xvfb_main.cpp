// main() of the GL test binaries: the tests run under a virtual X display of their own.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/host/xvfb_reexec.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing) xvfb_reexec(argc, argv, "1920x1080x24");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
