// The older board as its two 68Ks see it: memory images, the read and write maps of the
// master (CPU 0) and the slave (CPU 1), the per-CPU interrupt blocks, the hold controls,
// the board reset, ROM loading, the NVRAM and the developer-entry resolver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boards/older/dsp_pair.h"
#include "core/rom_set.h"

// ---- The game's ROM table: 30 files in this order ----
enum ObRom {
    OB_ROM_MASTER_U,
    OB_ROM_MASTER_L,
    OB_ROM_SLAVE_U,
    OB_ROM_SLAVE_L,
    OB_ROM_SOUND,
    OB_ROM_SPRITE0,                   // eight sprite ROMs
    OB_ROM_DATA_U = OB_ROM_SPRITE0 + 8,
    OB_ROM_DATA_L,
    OB_ROM_XDATA_U,
    OB_ROM_XDATA_L,
    OB_ROM_POINT0,                    // six point ROMs
    OB_ROM_VOICE0 = OB_ROM_POINT0 + 6,  // four voice ROMs
    OB_ROM_NVRAM = OB_ROM_VOICE0 + 4,   // the default NVRAM image
    OB_ROM_DRAVA,                     // DSP internal program
    OB_ROM_DRIXO,                     // I/O MCU internal program
    OB_ROM_COUNT,
};
constexpr uint32_t kObHalfBytes = 0x80000;       // one half of the master, data and extended data pairs
constexpr uint32_t kObSlaveHalfBytes = 0x40000;  // one half of the slave program pair
constexpr uint32_t kObSoundRomBytes = 0x20000;
constexpr uint32_t kObBigRomBytes = 0x80000;     // sprite, point and voice ROMs
constexpr uint32_t kObNvramBytes = 8192;
constexpr uint32_t kObDravaBytes = 8192;
constexpr uint32_t kObDrixoBytes = 32768;
constexpr uint32_t kObDpramBytes = 2048;

// The sizes of every role; a game gives the names.
struct ObRomNames {
    const char* master[2];
    const char* slave[2];
    const char* sound;
    const char* sprite[8];
    const char* data[2];
    const char* xdata[2];
    const char* point[6];
    const char* voice[4];
    const char* nvram;
    const char* drava;
    const char* drixo;
};
struct ObRomTable {
    RomFileSpec files[OB_ROM_COUNT];
};
constexpr ObRomTable ob_rom_table(const ObRomNames& n) {
    ObRomTable t{};
    auto put = [&](int i, const char* name, uint32_t size) { t.files[i] = RomFileSpec{name, size, nullptr, nullptr, 0}; };
    put(OB_ROM_MASTER_U, n.master[0], kObHalfBytes);
    put(OB_ROM_MASTER_L, n.master[1], kObHalfBytes);
    put(OB_ROM_SLAVE_U, n.slave[0], kObSlaveHalfBytes);
    put(OB_ROM_SLAVE_L, n.slave[1], kObSlaveHalfBytes);
    put(OB_ROM_SOUND, n.sound, kObSoundRomBytes);
    for (int i = 0; i < 8; i++) put(OB_ROM_SPRITE0 + i, n.sprite[i], kObBigRomBytes);
    put(OB_ROM_DATA_U, n.data[0], kObHalfBytes);
    put(OB_ROM_DATA_L, n.data[1], kObHalfBytes);
    put(OB_ROM_XDATA_U, n.xdata[0], kObHalfBytes);
    put(OB_ROM_XDATA_L, n.xdata[1], kObHalfBytes);
    for (int i = 0; i < 6; i++) put(OB_ROM_POINT0 + i, n.point[i], kObBigRomBytes);
    for (int i = 0; i < 4; i++) put(OB_ROM_VOICE0 + i, n.voice[i], kObBigRomBytes);
    put(OB_ROM_NVRAM, n.nvram, kObNvramBytes);
    put(OB_ROM_DRAVA, n.drava, kObDravaBytes);
    put(OB_ROM_DRIXO, n.drixo, kObDrixoBytes);
    return t;
}

// ---- Board state ----
struct ObIrqBlock {
    uint8_t src[6];       // level registers of sources 0-5 (0 = off)
    uint8_t pending[8];   // by level; 0 never set
    uint8_t auto_ack[8];  // by level: cleared when the CPU takes it
};

struct ObBoard {
    uint16_t master_rom[0x80000];
    uint16_t slave_rom[0x40000];
    uint16_t data_rom[0x80000];
    uint16_t xdata_rom[0x80000];
    uint16_t master_ram[0x8000];
    uint16_t slave_ram[0x20000];
    uint16_t shared_ram[0x8000];
    uint8_t dpram[kObDpramBytes];  // one byte per guest word
    uint8_t nvram[kObNvramBytes];  // one byte per guest word
    uint16_t palette_a[0x8000];
    uint16_t palette_b[0x8000];
    uint16_t sprite_ram[0x10000];
    uint16_t sprite_regs[4];
    uint16_t video_enable;  // bit 6: picture on
    uint16_t link_ram[0x2000];
    ObIrqBlock irq[2];  // master, slave
    uint8_t sound_held;
    uint8_t slave_held;
    int32_t only_cpu;  // -1 both, 0 master only, 1 slave only
    uint8_t debug_mode;
    uint8_t test_mode_active;
    uint32_t unmapped;  // unmapped accesses of both CPUs
    uint32_t frame;     // advanced by the frame scheduler
};
extern ObBoard ob_board;

// ---- Start-up ----
// The game's switch prefix ("LV"), for the board's own per-game switches.
void ob_board_set_prefix(const char* prefix);
const char* ob_board_prefix();
// Loads the table's files from folder (four program/data pairs required), initialises
// the DSPs, sound, Drixo and NVRAM where their files are there, resets, sets up the link.
bool ob_board_init(const char* folder, const RomFileSpec* roms);
bool ob_board_read_rom(const char* folder, const char* name, uint8_t* buf, size_t len);
// The same with the caller's two lines (the path; the path, bytes read and wanted).
bool ob_read_rom_file(const char* folder, const char* name, uint8_t* buf, size_t len, const char* missing_line,
                      const char* short_line);
// Word i = upper byte i << 8 | lower byte i, for half_bytes words.
bool ob_board_load_rom_pair(const char* folder, const char* upper, const char* lower, uint16_t* words,
                            uint32_t half_bytes);

// ---- Maps ----
uint16_t ob_board_read(int cpu, uint32_t a);
void ob_board_write(int cpu, uint32_t a, uint16_t value, uint16_t mask);
uint32_t ob_board_read_sized(int cpu, uint32_t a, int size);
void ob_board_write_sized(int cpu, uint32_t a, int size, uint32_t value);
bool ob_board_is_io_addr(uint32_t a);

// ---- Interrupts ----
int ob_irq_highest(int cpu);
void ob_irq_ack(int cpu, int level);
void ob_irq_raise_src3(int cpu);
void ob_irq_vblank(int cpu);  // the scheduler's vblank raise (auto-acknowledged)

// ---- Reset, control ----
void ob_board_reset_all();
void ob_board_reset();  // with the log line
void ob_board_set_only(int only_cpu);
// The video's per-polygon and frame-end callbacks, which the DSP pair calls.
void ob_board_set_polygon_sinks(ObPolySink poly, ObFrameEndSink frame_end);
uint32_t ob_board_frame_number();

// ---- NVRAM file ----
bool ob_nvram_load(const char* path);
bool ob_nvram_save(const char* path);

// ---- Developer entry ----
void ob_debug_set_mode(bool on);
bool ob_debug_mode();
bool ob_debug_test_mode_active();
bool ob_debug_launch_target(int cpu, uint32_t pc, uint32_t* out);
