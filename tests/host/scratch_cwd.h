// A test that runs in a fresh scratch folder: the current folder moves there for the
// test's lifetime and back afterwards, and the folder goes with everything in it (the
// host saves its settings and recordings in the current folder).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/platform/temp_dir.h"

struct ScratchCwd {
    // Declared before the folder so it is destroyed after it: a folder left behind fails.
    struct RemovedCheck {
        std::string path;
        ~RemovedCheck() {
            if (!path.empty() && exists(path)) ADD_FAILURE() << "scratch folder left behind: " << path;
        }
    } check;
    TempDir dir;
    std::string old_cwd;
    bool entered = false;  // the test runs in dir

    ScratchCwd() {
        check.path = dir.path;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old_cwd = cwd;
        entered = !dir.path.empty() && !old_cwd.empty() && chdir(dir.path.c_str()) == 0;
        if (!entered) ADD_FAILURE() << "cannot enter a scratch folder: " << dir.path;
    }
    ~ScratchCwd() {
        if (entered && chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back to " << old_cwd;
    }
};
