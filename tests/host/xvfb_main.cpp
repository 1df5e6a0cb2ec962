// main() of the GL test binaries: the tests run under a virtual X display of their own.
// Unless already inside one, the binary starts itself again under xvfb-run with
// Mesa's software rasteriser.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && !getenv("ENG_UNDER_XVFB")) {
        setenv("ENG_UNDER_XVFB", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        std::vector<char*> args;
        // Parallel test processes start their searches for a free display far apart.
        static char a0[] = "xvfb-run", a1[] = "-a", a2[] = "-s", a3[] = "-screen 0 1920x1080x24", a4[] = "-n";
        static char num[16];
        snprintf(num, sizeof num, "%d", 100 + (int)(getpid() % 800));
        args.insert(args.end(), {a0, a1, a4, num, a2, a3});
        for (int i = 0; i < argc; i++) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        perror("xvfb-run");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
