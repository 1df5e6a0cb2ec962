// Saved images (EEPROM, backup RAM, settings rewrites): write "<file>.tmp", fsync,
// rename over the old file, so a crash at any point leaves a complete old or new file.
#pragma once
#include <cstddef>
#include <cstdint>

// The writer used for the temporary file; tests inject one that fails half-way.
// Returns the number of bytes written.
typedef size_t (*SaveWriteFn)(int fd, const void* data, size_t size);
void save_set_writer(SaveWriteFn fn);  // null restores the real writer

// False with one log line when the image is not in place; the old file is then untouched.
// A torn "<path>.tmp" is removed; a complete one stays when only the rename failed.
bool save_atomic(const char* path, const void* data, size_t size);

// The same save, telling which step failed (callers with their own messages per step).
enum SaveResult {
    SAVE_OK = 0,
    SAVE_CREATE_FAILED,   // "<path>.tmp" could not be created
    SAVE_WRITE_FAILED,    // short write, sync or close failed; the .tmp was removed
    SAVE_REPLACE_FAILED,  // the complete .tmp could not replace the file; it stays
};
SaveResult save_atomic_step(const char* path, const void* data, size_t size);

// Reads the whole file into buf (at most buf_size bytes) and returns the byte count,
// or -1 when it cannot be read. When the file is missing and "<path>.tmp" exists with
// exactly expect_size bytes (expect_size > 0), that one is taken instead (and renamed
// into place); *from_tmp tells which.
int64_t load_with_recovery(const char* path, void* buf, size_t buf_size, size_t expect_size,
                           bool* from_tmp);
