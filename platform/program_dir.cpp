#include "platform/program_dir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool program_dir(char* out, size_t out_size) {
    if (!out || out_size < 2) return false;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || n >= (ssize_t)sizeof path - 1) return false;
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash) return false;
    size_t len = (size_t)(slash - path) + 1;  // keep the '/'
    if (len + 1 > out_size) return false;
    memcpy(out, path, len);
    out[len] = '\0';
    return true;
}

bool program_dir_enter() {
    char dir[PATH_MAX];
    if (!program_dir(dir, sizeof dir)) {
        fprintf(stderr, "[PLAT] program folder not found\n");
        return false;
    }
    if (chdir(dir) != 0) {
        fprintf(stderr, "[PLAT] cannot enter %s\n", dir);
        return false;
    }
    return true;
}

// Buffers of their own, so each line up to this length leaves in one write() and the
// two streams' lines never mix within a line.
static char g_out_buf[16384];
static char g_err_buf[16384];

// Opened first, so a log that cannot be made leaves the streams where they were.
static int open_log(const char* path) {
    if (!path || !*path) return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fprintf(stderr, "[PLAT] cannot open log %s: %s\n", path, strerror(errno));
    return fd;
}

bool log_redirect_stderr(const char* path) {
    int fd = open_log(path);
    if (fd < 0) return false;
    fflush(stderr);
    bool ok = dup2(fd, STDERR_FILENO) >= 0;
    close(fd);
    if (!ok) {
        fprintf(stderr, "[PLAT] cannot send output to %s\n", path);
        return false;
    }
    setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

bool log_redirect(const char* path) {
    int fd = open_log(path);
    if (fd < 0) return false;
    fflush(stdout);
    fflush(stderr);
    // Both descriptors share one open file, hence one offset: lines land in write order.
    bool ok = dup2(fd, STDOUT_FILENO) >= 0 && dup2(fd, STDERR_FILENO) >= 0;
    close(fd);
    if (!ok) {
        fprintf(stderr, "[PLAT] cannot send output to %s\n", path);
        return false;
    }
    setvbuf(stdout, g_out_buf, _IOLBF, sizeof g_out_buf);
    setvbuf(stderr, g_err_buf, _IOLBF, sizeof g_err_buf);
    return true;
}
