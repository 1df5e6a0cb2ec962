// The DSP pair as the 68Ks and the frame scheduler reach it: start-up, run control, the
// 68K's windows onto DSP RAM, the point-RAM port and the bank window; and, inside, the two
// TMS320C25 cores on their own maps: the transfer list into the inter-DSP FIFO and the
// polygons the DSPs hand to the video.
#pragma once
#include <cstdint>

#include "sound/c25_core.h"

// One polygon for the video: screen coordinates relative to the centre (248, 240).
struct ObPolyQuad {
    int32_t x[4], y[4], z[4];
    uint16_t attr;  // colour bits 0-7, bit 9 brightness, bit 15 straight from a DSP buffer
};
typedef void (*ObPolySink)(const ObPolyQuad* q);
typedef void (*ObFrameEndSink)();

constexpr uint32_t kObDspRamWords = 0x8000;
constexpr uint32_t kObPointRomWords = 0x100000;
constexpr uint32_t kObPointRamBytes = 0x20000;
constexpr uint32_t kObFifoWords = 0xC000;
constexpr uint32_t kObSlaveOutWords = 4096;
constexpr int kObDspErrorLen = 160;

struct ObDspProbe {
    bool active;
    bool side_effect;
    bool timer_touched;
};

struct ObDspBoard {
    C25State master, slave;
    uint16_t dsp_ram[kObDspRamWords];
    uint32_t point_rom[kObPointRomWords];
    uint8_t point_ram[kObPointRamBytes];
    uint32_t point_ptr;
    uint16_t ctrl;
    uint16_t window[2][1024];
    bool loaded;  // start-up read the image and the point ROM
    bool held;
    bool restart_armed;
    bool frame_end;
    // Transfer state.
    uint16_t head;
    uint16_t fifo[kObFifoWords];
    uint32_t fifo_count, fifo_read, announced;
    bool fifo_written;
    bool list_done;
    uint16_t master_out[kObFifoWords];
    uint32_t master_out_count;
    uint16_t slave_out[kObSlaveOutWords];
    uint32_t slave_out_count;
    uint32_t prom_ptr;
    uint8_t prom_high;
    bool prom_high_valid;
    uint16_t latch8, latch11;
    char error[kObDspErrorLen];
    uint32_t wide_margin;
    int32_t wide_columns;
    uint8_t idle_fail[2][65536];
    ObDspProbe probe;
    uint64_t cycle_total[2];
    uint32_t frames;
    uint64_t polygons;
    uint32_t puts_logged;
};
extern ObDspBoard ob_dsp;

// The internal image and the six point-ROM files (two halves of three: bits 16-23, 8-15,
// 0-7) by name, from the game's ROM table; before ob_dsp_init.
void ob_dsp_set_rom_files(const char* drava, const char* const point[6]);
bool ob_dsp_init(const char* folder);  // false with ob_dsp_error set
bool ob_dsp_run(int32_t cycles);       // false on a DSP error (ob_dsp_error)
const char* ob_dsp_error();            // null when none
void ob_dsp_reset(int hold);           // 1 hold both, 0 release
void ob_dsp_slave_restart();

// 68K side; index = (address - window base) / 2.
uint16_t ob_dsp_host_ram_read(uint32_t index);
void ob_dsp_host_ram_write(uint32_t index, uint16_t value, uint16_t mask);
void ob_dsp_host_ctrl_write(uint16_t value, uint16_t mask);
uint16_t ob_dsp_host_point_read();
void ob_dsp_host_point_write(uint16_t value, uint16_t mask);
uint16_t ob_dsp_host_window_read(uint32_t index);
void ob_dsp_host_window_write(uint32_t index, uint16_t value, uint16_t mask);

// Widescreen: margin 0..0x3000 added by the master's patched store; extra columns per side.
void ob_dsp_set_wide_margin(int32_t margin);
void ob_dsp_set_wide_columns(int32_t columns);
int32_t ob_dsp_wide_columns();

// The video's callbacks (ob_board_set_polygon_sinks stores them here); either may be null.
void ob_dsp_set_sinks(ObPolySink poly, ObFrameEndSink frame_end);

// Counters for diagnostics.
struct ObDspCounters {
    uint64_t cycles[2];
    uint32_t frames;
    uint64_t polygons;
    uint32_t fifo_count, announced;
    uint16_t pc[2];
    bool held;
};
void ob_dsp_export(ObDspCounters* out);

// Inside: the FIFO, the transfer walk and the quad hand-off, as the maps use them.
void ob_idc_put(uint16_t word);
void ob_idc_transfer(bool start);
void ob_dsp_emit_quad(const uint16_t* table, uint16_t attr);
// The DSP-side maps (both cores' bus records).
extern const C25Bus ob_dsp_master_bus;
extern const C25Bus ob_dsp_slave_bus;
// ORVDSP_NOFF and ORVDSP_LOG are read by ob_dsp_init; tests re-read them with this.
void ob_dsp_read_env();
