/*
 * Builds a child's environment, starts the child through posix_spawn and keeps its process id in a
 * small fixed table until waitpid has collected it. process_spawn reaps before it starts anything,
 * so ended children give back their table entries first, and a successful start registers an exit
 * handler that reaps once more. The table and its count are plain globals without a lock, so calls
 * that spawn or reap must not run at the same time.
 */
#include "platform/process_spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kMaxChildren = 16;
// Only the first g_child_count entries count; their order means nothing, as reaping fills a gap
// with the last one.
pid_t g_children[kMaxChildren];
int g_child_count;
bool g_atexit;

void reap_at_exit() { process_reap(); }

// Compares just the part before '=' and its length, so the name "PATH" matches "PATH=/bin" but not
// "PATHS=1". Null names are passed over.
bool has_name(const char* item, const char* const* names, int count) {
    const char* eq = strchr(item, '=');
    size_t n = eq ? (size_t)(eq - item) : strlen(item);
    for (int i = 0; i < count; i++)
        if (names[i] && strlen(names[i]) == n && strncmp(item, names[i], n) == 0) return true;
    return false;
}

// Every open descriptor from 3 on is closed in the child, whatever flags it was opened with.
bool close_from_3(posix_spawn_file_actions_t* fa) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return posix_spawn_file_actions_addclosefrom_np(fa, 3) == 0;
#else
    DIR* d = opendir("/proc/self/fd");
    if (!d) return false;
    int own = dirfd(d);
    bool ok = true;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        // The entries "." and ".." become 0 in atoi and fall under 3. The directory's own
        // descriptor is left out because closedir ends it before the child starts.
        if (fd >= 3 && fd != own && fcntl(fd, F_GETFD) >= 0) ok &= posix_spawn_file_actions_addclose(fa, fd) == 0;
    }
    closedir(d);
    return ok;
#endif
}

}  // namespace

bool process_self_path(char* out, size_t out_size, bool* gone) {
    if (gone) *gone = false;
    if (!out || out_size < 2) return false;
    ssize_t n = readlink(kProcessSelfExe, out, out_size - 1);
    // readlink cuts a long path silently, so a result that fills the buffer counts as failure:
    // with out_size 64, 63 characters are refused.
    if (n <= 0 || (size_t)n >= out_size - 1) {
        out[0] = '\0';
        return false;
    }
    out[n] = '\0';
    static const char kDeleted[] = " (deleted)";
    size_t tail = sizeof kDeleted - 1;
    if ((size_t)n > tail && strcmp(out + n - tail, kDeleted) == 0) {
        out[n - tail] = '\0';
        if (gone) *gone = true;
    }
    return true;
}

void process_env_build(ProcessEnv* env, const char* const* drop, int drop_count, const char* const* add,
                       int add_count) {
    env->items.clear();
    env->list.clear();
    for (char** e = environ; e && *e; e++)
        if (!has_name(*e, drop, drop_count)) env->items.emplace_back(*e);
    for (int i = 0; i < add_count; i++)
        if (add[i]) env->items.emplace_back(add[i]);
    // Pointers are taken only once items is complete, since its growth moves the strings. They
    // hold until items changes again.
    for (const std::string& s : env->items) env->list.push_back(s.c_str());
    env->list.push_back(nullptr);
}

long process_spawn(const char* path, const char* const* argv, const char* const* envp, int* error) {
    if (error) *error = 0;
    if (!path || !argv || !envp) {
        if (error) *error = EINVAL;
        return -1;
    }
    process_reap();
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&fa);
    if (rc != 0) {
        if (error) *error = rc;
        return -1;
    }
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&fa);
        if (error) *error = rc;
        return -1;
    }
    if (!close_from_3(&fa)) rc = ENOMEM;
    // The child starts with default signal actions and nothing blocked, whatever this
    // thread has set up (an ignored SIGPIPE would otherwise be inherited).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (rc == 0)
        rc = posix_spawn(&pid, path, &fa, &attr, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        if (error) *error = rc;
        return -1;
    }
    if (g_child_count < kMaxChildren) g_children[g_child_count++] = pid;
    // The flag is set only when atexit accepted the handler, so a failed registration is tried
    // again at the next start.
    if (!g_atexit) g_atexit = atexit(reap_at_exit) == 0;
    return (long)pid;
}

int process_reap() {
    int reaped = 0;
    for (int i = 0; i < g_child_count;) {
        int status = 0;
        pid_t r = waitpid(g_children[i], &status, WNOHANG);
        // ECHILD means there is no such child left to wait for: the id is dropped but not counted.
        // The last id moves into the gap and i stays, so that the moved one is tested next.
        if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
            g_children[i] = g_children[--g_child_count];
            if (r > 0) reaped++;
        } else {
            i++;
        }
    }
    return reaped;
}

int process_children() { return g_child_count; }
