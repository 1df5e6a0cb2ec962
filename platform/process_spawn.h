// Starting another program from this one: posix_spawn with an explicit argument list and
// an explicit environment (this process's own is never changed, other threads may read
// it), every descriptor from 3 on closed in the child; ended children are reaped without
// waiting, once a frame and at exit.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Starting this path starts the running program itself, even when its file has been
// replaced or deleted since (a new build): a copy is then still the same program.
constexpr const char kProcessSelfExe[] = "/proc/self/exe";
// The running program's file name, without the " (deleted)" that the system appends once
// the file is gone; *gone (may be null) tells that case, where the name is another
// program's or none and a copy must be started from kProcessSelfExe. False when it
// cannot be read.
bool process_self_path(char* out, size_t out_size, bool* gone = nullptr);

// An environment to hand a child: "NAME=value" texts and the null-ended list of them.
struct ProcessEnv {
    std::vector<std::string> items;
    std::vector<const char*> list;
};
// A copy of this process's environment without the names in drop (count names), then the
// texts of add ("NAME=value", count entries; null entries skipped).
void process_env_build(ProcessEnv* env, const char* const* drop, int drop_count, const char* const* add,
                       int add_count);

// Starts path with argv and envp (each null-ended). The child's id (> 0), or -1 with the
// failing errno in *error (when error is not null).
long process_spawn(const char* path, const char* const* argv, const char* const* envp, int* error);
// Reaps started children that have ended (waitpid WNOHANG); the number reaped.
int process_reap();
// Children started and not reaped yet.
int process_children();
