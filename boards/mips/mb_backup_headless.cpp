// Headless body of the backup RAM and snapshot files: nothing is loaded or saved.
#include "boards/mips/mb_backup.h"

void mb_backup_load(int) {}
void mb_backup_save() {}
int mb_snapshot_load_vram(const char*) { return 0; }
int mb_snapshot_load_chips(const char*) { return 0; }
