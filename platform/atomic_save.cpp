#include "platform/atomic_save.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static size_t real_write(int fd, const void* data, size_t size) {
    const char* p = (const char*)data;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    return done;
}

static SaveWriteFn g_writer = real_write;

void save_set_writer(SaveWriteFn fn) { g_writer = fn ? fn : real_write; }

static bool tmp_name(char* out, size_t out_size, const char* path) {
    int n = snprintf(out, out_size, "%s.tmp", path);
    return n > 0 && (size_t)n < out_size;
}

// The rename is durable only once the folder's entry is on disk too.
static void sync_parent(const char* path) {
    char dir[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash) {
        strcpy(dir, ".");
    } else {
        size_t len = slash == path ? 1 : (size_t)(slash - path);
        if (len >= sizeof dir) return;
        memcpy(dir, path, len);
        dir[len] = '\0';
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0 && errno != EINVAL)
        fprintf(stderr, "[PLAT] cannot sync folder %s\n", dir);
    close(fd);
}

bool save_atomic(const char* path, const void* data, size_t size) {
    return save_atomic_step(path, data, size) == SAVE_OK;
}

SaveResult save_atomic_step(const char* path, const void* data, size_t size) {
    if (!path || !*path || (!data && size)) return SAVE_CREATE_FAILED;
    char tmp[PATH_MAX];
    if (!tmp_name(tmp, sizeof tmp, path)) {
        fprintf(stderr, "[PLAT] save path too long: %s\n", path);
        return SAVE_CREATE_FAILED;
    }
    // A stale or planted "<file>.tmp" (even a link) is removed, never written through.
    unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "[PLAT] cannot create %s: %s\n", tmp, strerror(errno));
        return SAVE_CREATE_FAILED;
    }
    size_t wrote = g_writer(fd, data, size);
    bool ok = wrote == size;
    if (!ok) fprintf(stderr, "[PLAT] short write to %s (%zu of %zu bytes)\n", tmp, wrote, size);
    if (ok && fsync(fd) != 0) {
        fprintf(stderr, "[PLAT] cannot sync %s: %s\n", tmp, strerror(errno));
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        fprintf(stderr, "[PLAT] cannot close %s: %s\n", tmp, strerror(errno));
        ok = false;
    }
    if (!ok) {
        // The old file was never touched; an incomplete .tmp must not be taken later.
        unlink(tmp);
        return SAVE_WRITE_FAILED;
    }
    // rename replaces the old file in one step: a crash leaves the old or the new one.
    if (rename(tmp, path) != 0) {
        fprintf(stderr, "[PLAT] cannot rename %s to %s: %s\n", tmp, path, strerror(errno));
        // The complete .tmp stays; the old file is untouched, and a load without the
        // old file would take the .tmp.
        return SAVE_REPLACE_FAILED;
    }
    sync_parent(path);
    return SAVE_OK;
}

static int64_t read_all(int fd, void* buf, size_t buf_size) {
    char* p = (char*)buf;
    size_t done = 0;
    while (done < buf_size) {
        ssize_t n = read(fd, p + done, buf_size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    return (int64_t)done;
}

int64_t load_with_recovery(const char* path, void* buf, size_t buf_size, size_t expect_size,
                           bool* from_tmp) {
    if (from_tmp) *from_tmp = false;
    if (!path || !*path || (!buf && buf_size)) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        int64_t n = read_all(fd, buf, buf_size);
        close(fd);
        return n;
    }
    if (errno != ENOENT || expect_size == 0 || expect_size > buf_size) return -1;
    char tmp[PATH_MAX];
    if (!tmp_name(tmp, sizeof tmp, path)) return -1;
    fd = open(tmp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st;
    // Only a .tmp of the exact image size is a finished save; anything else is a torn one.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != expect_size) {
        close(fd);
        return -1;
    }
    int64_t n = read_all(fd, buf, expect_size);
    close(fd);
    if (n != (int64_t)expect_size) return -1;
    if (rename(tmp, path) == 0) {
        sync_parent(path);
    } else {
        fprintf(stderr, "[PLAT] cannot rename %s to %s: %s\n", tmp, path, strerror(errno));
    }
    fprintf(stderr, "[PLAT] %s missing: recovered from %s\n", path, tmp);
    if (from_tmp) *from_tmp = true;
    return n;
}
