// The gates of the inline work-RAM path: apart from the memory map, so that what sets
// the rd flags links without the board's memory.
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"

uint32_t m68k_io_read_nibbles = 0;
uint32_t m68k_io_write_nibbles = 0;
uint32_t m68k_ram_read_mask = kWorkRamAddrMask;
uint32_t m68k_ram_write_mask = kWorkRamAddrMask;

void m68k_memory_gates_changed() {
    const bool check = rd_check_active != 0;
    m68k_ram_read_mask = !check && !rd_read_logging && !(m68k_io_read_nibbles & 2u) ? kWorkRamAddrMask : 0;
    m68k_ram_write_mask = !check && !(m68k_io_write_nibbles & 2u) ? kWorkRamAddrMask : 0;
}
