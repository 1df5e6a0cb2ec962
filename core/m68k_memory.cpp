// Guest memory map and access of the base board.
#include "core/m68k_memory.h"

#include <cstdio>
#include <cstring>

#include "core/game_descriptor.h"
#include "core/guest_bytes.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"

// Serves every guest load and store. Work RAM goes first through an inline path whose gate masks
// close it when check mode, read logging or an I/O handler must see the access. What that path
// declines goes to the checked sequence, to the board's handlers or straight to the blocks, in
// that order of choice. Polygon RAM is handled as 24-bit cells, other blocks are found by
// m68k_map, and an access nobody serves is counted as unmapped and reads as 0. Handlers must be
// installed through m68k_set_io_handlers, which keeps the nibble words and masks in step.
BoardMemory m68k_board_memory;
static BoardMemory& s_mem = m68k_board_memory;
static BoardIoHandlers s_io;
// Bit n: the handlers may serve addresses whose top four bits are n.
static uint32_t s_io_nibbles = 0xFFFF;
// m68k_io_read_nibbles and m68k_io_write_nibbles (m68k_gates.cpp) hold the same per
// direction, zero where that handler is null: the hot paths test only those, so no
// handler costs nothing and never holds back work RAM.
// Counters for accesses made while no CPU instance is running (tools, tests).
static M68kStats s_orphan_stats;

BoardMemory* board_mem() { return &s_mem; }

// The masks are derived from the nibble words, so the recompute comes last. With nibbles 0xFFFD
// bit 1 is clear and work RAM at 0x1xxxxxxx stays inline; the default 0xFFFF sets bit 1 and sends
// work RAM through the slow path for each non-null handler.
void m68k_set_io_handlers(BoardIoReadFn read, BoardIoWriteFn write, uint16_t nibbles) {
    s_io.read = read;
    s_io.write = write;
    s_io_nibbles = nibbles;
    m68k_io_read_nibbles = read ? nibbles : 0;
    m68k_io_write_nibbles = write ? nibbles : 0;
    m68k_memory_gates_changed();
}

// The program ROM is part of the record and must be loaded again afterwards; handlers and gates
// are kept.
void m68k_memory_clear() { memset(&s_mem, 0, sizeof s_mem); }

static inline M68kStats* stats() { return m68k_cur ? &m68k_cur->stats : &s_orphan_stats; }

// On null, offset and block_size are left unwritten, so callers must test the pointer first. The
// access size is not known here: the caller checks that offset plus size stays inside the block.
uint8_t* m68k_map(uint32_t addr, uint32_t* offset, uint32_t* block_size, bool* is_rom) {
    uint8_t* base = nullptr;
    uint32_t off = 0, size = 0;
    if (addr < kProgramRomBytes) {
        *offset = addr;
        *block_size = kProgramRomBytes;
        *is_rom = true;
        return s_mem.program_rom;
    }
    *is_rom = false;
    // 0x18000010 and 0x10000010 both give offset 0x10, while 0x10020000 has bit 17 set and maps to
    // nothing.
    if ((addr >> 28) == 0x1) {
        // Bits 17-26 select nothing but work RAM; bit 27 is not decoded (the mirror).
        if (addr & 0x07FE0000) return nullptr;
        *offset = addr & 0x07FFFFFF;
        *block_size = kWorkRamBytes;
        return s_mem.work_ram;
    }
    struct Block {
        uint32_t start;
        uint32_t size;
        uint8_t* host;
    };
    // Built once, on the first call that gets here; the host pointers stay valid because the
    // record is static. The ranges do not overlap, so at most one entry matches.
    static const Block blocks[] = {
        {kLinkRamBase, kLinkRamBytes, s_mem.link_ram},
        {kEepromBase, kEepromBytes, s_mem.eeprom},
        {kSoundRamBase, kSoundRamBytes, s_mem.sound_ram},
        {kCzramBase, kCzramBytes, s_mem.czram},
        {kMixerBase, kMixerBytes, s_mem.mixer},
        {kPaletteBase, kPaletteBytes, s_mem.palette},
        {kTextMapBase, kTextMapBytes, s_mem.char_ram + kCharPatternBytes},
        {kCharRamBase, kCharPatternBytes, s_mem.char_ram},
        {kSysRegBase, kSysRegBytes, s_mem.sys_regs},
        {kTextAttrBase, kTextAttrBytes, s_mem.text_attr},
        {kLinkRegBase, kLinkRegBytes, s_mem.link_regs},
    };
    for (const Block& b : blocks) {
        // The unsigned subtraction tests both ends at once: an address below the start wraps to a
        // huge value, as 0x2000FFFF less 0x20010000 gives 0xFFFFFFFF.
        if (addr - b.start < b.size) {
            off = addr - b.start;
            size = b.size;
            base = b.host;
            break;
        }
    }
    if (!base) return nullptr;
    *offset = off;
    *block_size = size;
    return base;
}

static void report(const char* kind, uint32_t addr, int size) {
    if (!m68k_stats_note_page(stats(), addr)) return;
    printf("[ZVMEM] %s %d-byte access at 0x%08X\n", kind, size, addr);
}

static void unmapped(uint32_t addr, int size, bool write) {
    // Counted before the fuzz test, so a fuzz run still raises the counter and only the message is
    // dropped.
    stats()->unmapped_accesses++;
    if (rd_fuzz_run) return;
    report(write ? "unmapped write" : "unmapped read", addr, size);
}

void m68k_note_unmapped(uint32_t addr, int size, bool write) { unmapped(addr, size, write); }

static inline bool in_poly(uint32_t addr) { return addr - kPolyBase < kPolyWords * 4; }

static inline bool size_ok(int size) { return size == 1 || size == 2 || size == 4; }

static inline bool io_may_serve(uint32_t addr) { return (s_io_nibbles >> (addr >> 28)) & 1u; }

// Check mode holds I/O back: replayed, or asked and logged.
static bool check_mode_io_read(uint32_t addr, int size, uint32_t* out) {
    // A replayed run gets its answers from the log and never reaches the handler.
    if (rd_io_replay) {
        *out = rd_replay_io_read(addr, size);
        // I/O writes are logged and not carried out in check mode, so a read after one cannot show
        // its effect and the run cannot be judged.
        if (rd_io_write_seen) rd_run_unverifiable = 1;
        return true;
    }
    uint32_t v = 0;
    // Has no null test: read_checked comes here only with a read handler set.
    bool handled = io_may_serve(addr) && s_io.read(addr, size, &v);
    if (!handled) v = 0;
    // A refused read is logged as 0, the same value read_blocks then returns, because the caller
    // has already found no block at this address.
    rd_log_io_read(addr, size, v);
    if (!handled) return false;
    if (rd_io_write_seen) rd_run_unverifiable = 1;
    *out = v;
    return true;
}

// Everything after the handlers: polygon RAM, the blocks, unmapped.
static uint32_t __attribute__((noinline)) read_blocks(uint32_t addr, int size) {
    if (!size_ok(size)) {
        unmapped(addr, size, false);
        return 0;
    }
    // The top byte of a cell reads as 0xFF whatever its sign: a cell of 0x123456 gives 0xFF123456
    // as a long, 0x3456 as the word at +2 and 0x12 as the byte at +1.
    if (in_poly(addr)) {
        return m68k_word_part((uint32_t)s_mem.poly[(addr - kPolyBase) >> 2] | 0xFF000000u, addr, size);
    }
    uint32_t off, bsize;
    bool rom;
    uint8_t* blk = m68k_map(addr, &off, &bsize, &rom);
    // The whole access must fit; one that runs past the end of its block is treated as unmapped,
    // not split.
    if (blk && off + (uint32_t)size <= bsize) {
        const uint8_t* p = blk + off;
        if (rd_read_logging) {
            for (int i = 0; i < size; i++) {
                if (rom)
                    rd_log_rom_read(p[i]);
                else
                    rd_log_read(addr + (uint32_t)i, p + i);
            }
        }
        return guest_load_be(p, size);
    }
    unmapped(addr, size, false);
    return 0;
}

// Check mode or read logging on: the full sequence.
static uint32_t __attribute__((noinline)) read_checked(uint32_t addr, int size) {
    if (!size_ok(size)) {
        unmapped(addr, size, false);
        return 0;
    }
    uint32_t off, bsize;
    bool rom;
    // Only addresses outside the blocks and polygon RAM are logged or replayed. A mapped address
    // takes the other branch, where the handler may still answer directly.
    if (rd_check_active && s_io.read && !in_poly(addr) && !m68k_map(addr, &off, &bsize, &rom)) {
        uint32_t v;
        if (check_mode_io_read(addr, size, &v)) return v;
    } else if (s_io.read && io_may_serve(addr)) {
        uint32_t v;
        if (s_io.read(addr, size, &v)) return v;
    }
    return read_blocks(addr, size);
}

// The nibble bit that leads here is zero for a null handler, so the pointer needs no test.
static uint32_t __attribute__((noinline)) read_io(uint32_t addr, int size) {
    uint32_t v;
    if (s_io.read(addr, size, &v)) return v;
    return read_blocks(addr, size);
}

// Everything but the open inline path, out of line so that m68k_read stays short.
static uint32_t __attribute__((noinline)) read_slow(uint32_t addr, int size) {
    // Tested before the nibbles, because both flags close the inline gate and bring work RAM here
    // to be checked or logged.
    if (rd_check_active | rd_read_logging) return read_checked(addr, size);
    const uint32_t nibbles = m68k_io_read_nibbles;
    if ((nibbles >> (addr >> 28)) & 1u) return read_io(addr, size);
    return read_blocks(addr, size);
}

uint32_t m68k_read(uint32_t addr, int size) {
    // Work RAM inline, its gates in the mask: the bulk of all guest accesses. The handlers
    // are asked first unless they have said they never serve its address range.
    uint32_t v;
    if (__builtin_expect(m68k_work_ram_load(addr, size, &v, m68k_ram_read_mask), 1)) return v;
    return read_slow(addr, size);
}

static void __attribute__((noinline)) write_blocks(uint32_t addr, int size, uint32_t value) {
    if (!size_ok(size)) {
        unmapped(addr, size, true);
        return;
    }
    if (in_poly(addr)) {
        int32_t* cell = &s_mem.poly[(addr - kPolyBase) >> 2];
        // Logged before the store, while the cell still holds its old value, and as a whole
        // aligned cell whatever the access size.
        if (rd_check_active) rd_log_write(addr & ~3u, (const uint8_t*)cell);
        uint32_t w = (uint32_t)*cell;
        if (size == 4) {
            w = value;
        } else if (size == 2) {
            w = (addr & 2) ? ((w & 0xFFFF0000u) | (value & 0xFFFF)) : ((w & 0xFFFFu) | value << 16);
        } else {
            // Byte 0 is the top lane. Writing 0xAB at +1 of cell 0x123456 gives a shift of 16 and
            // 0xAB3456, stored sign-extended as 0xFFAB3456. A byte written at +0 falls in the
            // dropped top eight bits and changes nothing.
            int sh = (3 - (int)(addr & 3)) * 8;
            w = (w & ~(0xFFu << sh)) | (value & 0xFF) << sh;
        }
        // Polygon RAM cells are 24 bits wide.
        *cell = (int32_t)(w << 8) >> 8;
        return;
    }
    uint32_t off, bsize;
    bool rom;
    uint8_t* blk = m68k_map(addr, &off, &bsize, &rom);
    if (blk && off + (uint32_t)size <= bsize) {
        // ROM writes are dropped and have their own counter, apart from the unmapped one.
        if (rom) {
            stats()->rom_writes++;
            report("ROM write", addr, size);
            return;
        }
        uint8_t* p = blk + off;
        // Each byte is logged ahead of the store, since the log call is given the live host byte.
        if (rd_check_active)
            for (int i = 0; i < size; i++) rd_log_write(addr + (uint32_t)i, p + i);
        guest_store_be(p, size, value);
        return;
    }
    unmapped(addr, size, true);
}

static void __attribute__((noinline)) write_checked(uint32_t addr, int size, uint32_t value) {
    if (!size_ok(size)) {
        unmapped(addr, size, true);
        return;
    }
    uint32_t off, bsize;
    bool rom;
    if (s_io.write && !in_poly(addr)) {
        bool io_space = !m68k_map(addr, &off, &bsize, &rom);
        // These two register windows have backing blocks, so m68k_map finds them, yet they count
        // as I/O: the write is logged, and neither the handler nor the stored bytes see it.
        bool regs = addr - kSysRegBase < kSysRegBytes || addr - kLinkRegBase < kLinkRegBytes;
        if (io_space || regs) {
            rd_log_io_write(addr, size, value);
            return;
        }
    }
    // Reached for ordinary blocks and polygon RAM, or for any address when there is no write
    // handler.
    if (s_io.write && io_may_serve(addr) && s_io.write(addr, size, value)) return;
    write_blocks(addr, size, value);
}

static void __attribute__((noinline)) write_io(uint32_t addr, int size, uint32_t value) {
    if (!s_io.write(addr, size, value)) write_blocks(addr, size, value);
}

static void __attribute__((noinline)) write_slow(uint32_t addr, int size, uint32_t value) {
    // Only check mode diverts writes; read logging alone leaves them on the normal path.
    if (rd_check_active) return write_checked(addr, size, value);
    const uint32_t nibbles = m68k_io_write_nibbles;
    if ((nibbles >> (addr >> 28)) & 1u) return write_io(addr, size, value);
    write_blocks(addr, size, value);
}

void m68k_write(uint32_t addr, int size, uint32_t value) {
    if (__builtin_expect(m68k_work_ram_store(addr, size, value, m68k_ram_write_mask), 1)) return;
    write_slow(addr, size, value);
}

// Interleaves four files into one image: byte 5 of the third file (lane 2) lands at 5 * 4 + 2 =
// 22. A failure returns at once and leaves the lanes already read in place, so the image is usable
// only after true.
bool rom_load_program(const char* rom_dir) {
    if (!game_desc) return false;
    for (int lane = 0; lane < 4; lane++) {
        const char* name = game_desc->program_roms[lane];
        char path[1025];
        int len = snprintf(path, sizeof path, "%s/%s", rom_dir ? rom_dir : ".", name ? name : "");
        // A cut path never opens some other file.
        FILE* f = name && len > 0 && (size_t)len < sizeof path ? fopen(path, "rb") : nullptr;
        if (!f) {
            printf("cannot open %s\n", path);
            return false;
        }
        // Each file must supply at least 0x80000 bytes; anything beyond that is ignored.
        for (uint32_t i = 0; i < kProgramRomBytes / 4; i++) {
            int c = fgetc(f);
            // Kept as an int so that a data byte of 0xFF is not taken for the end of the file.
            if (c == EOF) {
                fclose(f);
                printf("short %s\n", path);
                return false;
            }
            s_mem.program_rom[i * 4 + (uint32_t)lane] = (uint8_t)c;
        }
        fclose(f);
    }
    return true;
}
