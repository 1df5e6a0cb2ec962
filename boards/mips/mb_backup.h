// Backup RAM (window 0) and the snapshot's video-RAM and chip files.
#pragma once

// Loads "<short><suffix>_backup.nv" into window 0; has_window: a host window exists.
void mb_backup_load(int has_window);
// Saves window 0 (never after a fatal stop).
void mb_backup_save();
// Snapshot start: "<base>.vram" and "<base>.chips"; 1 when the file was read.
int mb_snapshot_load_vram(const char* path);
int mb_snapshot_load_chips(const char* path);
