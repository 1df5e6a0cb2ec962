// Runs a piece of test code in a child process (SDL and GL state start fresh, and
// switches read once are read again) and hands back its exit status and standard output.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ChildRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
};
ChildRun run_child(int (*body)(), const std::vector<std::pair<std::string, std::string>>& env = {},
                   int timeout_s = 60);
bool has(const std::string& text, const std::string& part);
