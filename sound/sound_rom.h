// ROM files of the sound boards: "<folder>/<name>" read into a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads up to length bytes of "<folder>/<name>" into buffer and returns the count (0 when
// the file is missing); the path goes to path (for the caller's message). -1 when the
// path does not fit (one line naming it).
long snd_rom_read(const char* folder, const char* name, uint8_t* buffer, size_t length, char* path,
                  size_t path_size);
