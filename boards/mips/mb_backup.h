// Backup RAM (window 0) and the snapshot's video-RAM and chip files. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t MB_BACKUP_BYTES = 65536;
constexpr size_t MB_BACKUP_FILE_BYTES = 8 + MB_BACKUP_BYTES + 4;  // magic, data, sum
constexpr size_t MB_VRAM_FILE_BYTES = 411648;

// Loads "<short><suffix>_backup.nv" (or <prefix>_BACKUP) into window 0; wanted: a host
// window exists. Without <prefix>_BACKUP and unwanted, backup stays off for the run.
void mb_backup_load(int wanted);
// Saves window 0 when it changed (never after a fatal stop or with backup off).
void mb_backup_save();
// Snapshot start: "<base>.vram" and "<base>.chips"; 1 when the file opened.
int mb_snapshot_load_vram(const char* path);
int mb_snapshot_load_chips(const char* path);

// 1 when the bytes are a whole backup image (size, magic, big-endian byte sum).
int mb_backup_image_ok(const uint8_t* image, size_t len);
// Reads a chip file's tokens; returns the tokens taken at the key position.
int mb_chips_read(FILE* f);
// The backup path in use ("" when off), and a fresh start for the tests.
const char* mb_backup_path();
void mb_backup_reset_for_test();
