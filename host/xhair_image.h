// Crosshair pictures: a small PNG reader for the user's crosshair files and the list of
// those files ("crosshair.png" and the PNGs in "crosshairs/", next to the program), with
// the choice kept in the "crosshair_image" setting. No GL here: the texture upload and the
// drawing are in host/xhair_draw.h, so every board's host can reuse the reader and the scan.
// Main thread only.
#pragma once
#include <cstdint>

// The error texts of xhair_png_read.
extern const char kXhairCannotOpen[];   // "cannot open the file"
extern const char kXhairNotPng[];       // "not a PNG"
extern const char kXhairUnsupported[];  // "unsupported PNG (use 8 bits per channel, not interlaced)"
extern const char kXhairTooLarge[];     // "too large (at most 256 x 256)"
extern const char kXhairDamaged[];      // "damaged image data"

// Decodes a PNG file of at most 256 x 256 pixels, 8 bits per channel, not interlaced, into
// R, G, B, A bytes, rows top to bottom. On failure null, with *error one of the texts above.
// The pixels are freed with xhair_pixels_free.
uint8_t* xhair_png_read(const char* path, int* width, int* height, const char** error);
// The same from a file's bytes already in memory (the size limits of a file apply).
uint8_t* xhair_png_decode(const uint8_t* data, uint64_t size, int* width, int* height, const char** error);
void xhair_pixels_free(uint8_t* pixels);

// The list: choice 0 is the built-in cross, then at most 63 files.
constexpr int kXhairMaxChoices = 64;
constexpr int kXhairPathMax = 699;
constexpr int kXhairNameMax = 63;

// Builds the list once (the current folder, then the program's folder) and selects the
// choice that "crosshair_image" names. The calls below scan first when it has not run.
void xhair_scan();
// Test aid: builds the list again from the empty base and then `second_base` (null: none;
// it ends with a path separator), as the scan does with the program's folder.
void xhair_scan_bases(const char* second_base);
int xhair_count();                 // image files found
const char* xhair_current_name();  // the selected file name, or "built-in"
// One step forward (direction >= 0) or back, wrapping through the built-in cross; saves
// "crosshair_image" (empty for the built-in cross).
void xhair_cycle(int direction);
int xhair_selected();                   // 0 = built-in
const char* xhair_choice_path(int choice);  // null for 0 or out of range
const char* xhair_choice_name(int choice);
int xhair_cmp_names(const char* a, const char* b);  // byte-wise, for sorting
