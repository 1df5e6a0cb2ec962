// The services the slice tick drives, as one table of calls. The program uses the real
// services; tests put in fakes that record what the tick did and in which order.
#pragma once
#include <cstddef>
#include <cstdint>

struct SliceServices {
    void (*probe_abort)();
    void (*dsp_run_master)(int32_t n);
    void (*dsp_set_vblank_window)(bool inside);  // the DSP glue keeps the window flag
    void (*snd_run_slice)();
    void (*audio_mix_slice)();
    void (*dsp_irq_serial)();
    void (*dsp_irq_vblank)();
    int (*dsp_slave_active)();
    int (*dsp_status_text)(char* buf, size_t size);
    void (*render_scene_walk)(int slave_on);
    void (*board_eeprom_save)();
    int (*host_frame)();
    int (*host_is_paused)();
    void (*host_shutdown)();
    void (*net_poll)();
    void (*net_poll_idle)();
    void (*link_online_prompts)();
    void (*link_frame_tick)();
    bool (*link_deliver_next)();
    void (*rec_frame)(uint32_t frame);
    void (*rec_record_stop)();
    void (*board_vblank)();
    bool (*board_env_active)();
    void (*service_irqs)();  // the 68K's interrupt service with the board's level
    uint32_t (*irq_pending)();
    uint32_t (*irq_enable)();
    void (*audio_close)();
    uint64_t (*ticks_ms)();
    void (*delay_ms)(uint32_t ms);
    void (*exit)(int status);  // ends the process; a test's fake may return
};

// The table of the real services.
const SliceServices* slice_real_services();
// Null restores the real services.
void slice_set_services(const SliceServices* services);

// Clears the driver's own counters (vblank window, serial phase, pacing).
void slice_driver_reset();

// Frames begun so far (the first frame is 1).
uint32_t core_frame_count();

// Constants of the drive.
constexpr int kSlicesPerFrame = 16;
constexpr int32_t kDspSliceInstr = 10416;
constexpr int32_t kDspFrameSteps = 166667;
constexpr int32_t kIrqSliceBudget = 1000;
constexpr uint32_t kEepromSaveFrames = 120;
constexpr uint32_t kStatusFrames = 60;
constexpr int kExtraLinkDeliveries = 7;
