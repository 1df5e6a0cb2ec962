// Starting a binary again under a virtual X display of its own (xvfb-run with Mesa's
// software rasteriser), unless it already runs inside one: the GL tests and benchmarks.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Returns when already inside (ENG_UNDER_XVFB set); otherwise replaces the process, or
// exits 1 when xvfb-run cannot start. screen is "WxHxD".
inline void xvfb_reexec(int argc, char** argv, const char* screen) {
    if (getenv("ENG_UNDER_XVFB")) return;
    setenv("ENG_UNDER_XVFB", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Parallel processes start their searches for a free display far apart.
    std::string num = std::to_string(100 + (int)(getpid() % 800));
    std::string server = std::string("-screen 0 ") + screen;
    std::vector<std::string> head = {"xvfb-run", "-a", "-n", num, "-s", server};
    std::vector<char*> args;
    for (std::string& a : head) args.push_back(a.data());
    for (int i = 0; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    perror("xvfb-run");
    exit(1);
}
