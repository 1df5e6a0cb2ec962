/*
 * Forks a child whose standard output feeds a pipe; the parent reads that pipe to its end and only
 * then collects the exit status.
 */
#include "tests/host/child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

ChildRun run_child(int (*body)(), const std::vector<std::pair<std::string, std::string>>& env, int timeout_s) {
    ChildRun r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    // Text still buffered here would be copied by fork and printed twice.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        alarm((unsigned)timeout_s);
        int rc = body();
        fflush(stdout);
        _exit(rc);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A body stopped by alarm's SIGALRM, signal 14, gives 142.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
