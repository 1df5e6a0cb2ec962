// Render dumps: one frame's video memory as six files, loaded into the board memory
// for the offline render.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kDumpPolyBytes = 131072;

// "<folder>/<part>_f<frame>.bin" of exactly len bytes; a missing file prints
// "[SCENE] no <path>", a wrong size fails quietly.
bool render_dump_read(const char* folder, const char* part, int frame, uint8_t* buf, size_t len);
// bool render_dump_load(const char* folder, int frame) is declared in render/render.h.
