// Readable-replacement layer switched off: every flag 0, every hook inert. The real
// layer replaces this file.
#include "core/rd_hooks.h"

int rd_hook_enabled = 0;
int rd_poll_side = 0;
int rd_probe_watch = 0;
int rd_check_active = 0;
int rd_io_replay = 0;
int rd_io_write_seen = 0;
int rd_run_unverifiable = 0;
int rd_read_logging = 0;
int rd_fuzz_run = 0;

int rd_entry_hook(uint32_t) { return 0; }
int rd_probe_exit_check(uint32_t, uint32_t) { return 0; }
void rd_record_poll() {}
void rd_probe_abort() {}
void rd_log_io_read(uint32_t, int, uint32_t) {}
void rd_log_io_write(uint32_t, int, uint32_t) {}
uint32_t rd_replay_io_read(uint32_t, int) { return 0; }
void rd_log_read(uint32_t, const uint8_t*) {}
void rd_log_rom_read(uint8_t) {}
void rd_log_write(uint32_t, const uint8_t*) {}
