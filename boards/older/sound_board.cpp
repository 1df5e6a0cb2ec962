// The sound board glue: the 6809's memory map, reset, the run loop with the Tesmo's
// timer events and the idle-loop fast-forward, the 48 kHz mixer and the diagnostics.
#include "boards/older/sound_board.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "boards/older/cpu/ob_m6809.h"
#include "platform/atomic_save.h"
#include "sound/audio_ring.h"

// Steps the 6809 and turns its chip writes into sound, with the board's state in one record that
// the callbacks receive as their user pointer. ob_snd_init comes first and leaves the CPU held
// until ob_snd_reset(0). ob_snd_run then moves one clock forward, by instructions, by jumps while
// the CPU is held or stopped, or by skipped idle passes, and mix brings both chips and the output
// up to it. Frames wait in the ring for ob_snd_pull. The log, coverage and capture handles live
// outside the record and are finished by ob_snd_atexit.
ObSoundBoard ob_snd;

namespace {

// Periods in sound cycles, kept fractional: about 96.0 per PCM step, 36.6 per FM sample, 42.7 per
// output frame and 34.1 per grid step. Whole numbers would shift the pitch and let the streams
// drift apart.
constexpr double kPcmPeriod = 2048000.0 / 21333.0;
constexpr double kFmPeriod = 2048000.0 * 64.0 / 3579545.0;
constexpr double kOutPeriod = 2048000.0 / 48000.0;
constexpr double kGridStep = 2048000.0 / 60000.0;

// is_idle_loop searches this by halving, so the entries must stay in ascending order and its upper
// index of 15 must follow the table size.
constexpr uint16_t kIdleLoops[16] = {0xD004, 0xD00C, 0xD059, 0xD083, 0xD08B, 0xD188, 0xD61F, 0xD646,
                                     0xD655, 0xD766, 0xD87C, 0xD886, 0xD88E, 0xD89B, 0xDAD0, 0xDD3F};

// Kept outside the record, so that a new init does not lose them.
uint8_t* g_cov;
char* g_cov_path;
bool g_ff_on;
bool g_probing;
bool g_side_effect;
ObEventGrid* g_grid;
FILE* g_ymlog;
AudioDump g_wav;
bool g_atexit_registered;

void register_atexit() {
    if (g_atexit_registered) return;
    g_atexit_registered = true;
    atexit(ob_snd_atexit);
}

uint64_t ym_time_of(uint64_t clock) { return (uint64_t)((double)clock * 3579545.0 / 2048000.0); }

void ym_log_writer(uint64_t t, int kind, int port, uint8_t value, void*) {
    if (!g_ymlog) return;
    uint8_t rec[16] = {};
    for (int i = 0; i < 8; i++) rec[i] = (uint8_t)(t >> (8 * i));
    rec[8] = (uint8_t)kind;
    rec[9] = (uint8_t)port;
    rec[10] = value;
    fwrite(rec, 1, sizeof rec, g_ymlog);
}

// Outside the two samples the nearer one holds. Equal times, as after the first sample at time 0,
// return cur and avoid a division by zero.
double interp(int32_t prev, int32_t cur, double prev_t, double cur_t, double at) {
    if (cur_t <= prev_t) return cur;
    double f = (at - prev_t) / (cur_t - prev_t);
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    return prev + (cur - prev) * f;
}

int16_t to_sample(double v) {
    double x = std::trunc(v);
    if (x < -32768) x = -32768;
    if (x > 32767) x = 32767;
    return (int16_t)x;
}

// Handles due events in time order, and on a tie PCM before FM before output. At time 0 all three
// are due, so both chips have a sample before the first frame. The exact comparison of doubles
// works because t is a copy of one of the three times.
void mix(ObSoundBoard* b) {
    const double now = (double)b->clock;
    for (;;) {
        double t = b->next_pcm_time;
        if (b->next_fm_time < t) t = b->next_fm_time;
        if (b->next_out_time < t) t = b->next_out_time;
        if (t > now) return;
        if (t == b->next_pcm_time) {
            int32_t a, bb;
            ob_tesmo_mix(&b->pcm, &a, &bb);
            b->pcm_prev_time = b->pcm_cur_time;
            b->pcm_cur_time = t;
            b->pcm_a_prev = b->pcm_a_cur;
            b->pcm_b_prev = b->pcm_b_cur;
            b->pcm_a_cur = a;
            b->pcm_b_cur = bb;
            b->next_pcm_time += kPcmPeriod;
        } else if (t == b->next_fm_time) {
            const uint64_t yt = (uint64_t)(3579545.0 * t / 2048000.0);
            int32_t out[2];
            ob_fm_generate(b->fm, yt, out);
            if (b->fm_hook) b->fm_hook(yt, 2, 0, 0, b->fm_user);
            b->fm_prev_time = b->fm_cur_time;
            b->fm_cur_time = t;
            b->fm_0_prev = b->fm_0_cur;
            b->fm_1_prev = b->fm_1_cur;
            b->fm_0_cur = out[0];
            b->fm_1_cur = out[1];
            b->next_fm_time += kFmPeriod;
        } else {
            // Each stream is read one of its periods back, between its last two samples.
            const double pt = t - kPcmPeriod, ft = t - kFmPeriod;
            // With PCM samples at 96 and 192, the frame at 213.3 asks for time 117.3, so interp
            // returns the earlier sample plus 0.22 of the step.
            const double pa = interp(b->pcm_a_prev, b->pcm_a_cur, b->pcm_prev_time, b->pcm_cur_time, pt);
            const double pb = interp(b->pcm_b_prev, b->pcm_b_cur, b->pcm_prev_time, b->pcm_cur_time, pt);
            const double f0 = interp(b->fm_0_prev, b->fm_0_cur, b->fm_prev_time, b->fm_cur_time, ft);
            const double f1 = interp(b->fm_1_prev, b->fm_1_cur, b->fm_prev_time, b->fm_cur_time, ft);
            // PCM full scale is 4096 at weight 0.25, FM 32768 at weight 0.15: pb at 4096 with
            // silent FM gives 8191. Output b fills the first slot and a the second.
            const int16_t first = to_sample((pb * 0.25 / 4096 + f1 * 0.15 / 32768) * 32767);
            const int16_t second = to_sample((pa * 0.25 / 4096 + f0 * 0.15 / 32768) * 32767);
            // A full ring loses its oldest frame. The counters run freely and may wrap, since
            // 65536 divides 2^32 and both their difference and the slot stay right.
            if (b->ring_write - b->ring_read > kObSndRingFrames - 1) b->ring_read++;
            int16_t* slot = b->ring[b->ring_write % kObSndRingFrames];
            slot[0] = first;
            slot[1] = second;
            b->ring_write++;
            b->next_out_time += kOutPeriod;
        }
    }
}

void release(ObSoundBoard* b) {
    b->held = 0;
    ob_m6809_reset(&b->cpu);
}

bool is_idle_loop(uint16_t pc) {
    int lo = 0, hi = 15;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (kIdleLoops[mid] == pc) return true;
        if (kIdleLoops[mid] < pc)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

// Refuses whenever skipped steps would be missed: hooks and coverage want to see each one, and a
// pending entry, NMI or unmasked interrupt would take the CPU out of the loop.
bool can_fast_forward(const ObSoundBoard* b) {
    const ObM6809State& c = b->cpu;
    if (!g_ff_on || b->trace_hook || b->read_hook || g_cov) return false;
    if (c.pending_entry != -1 || c.nmi_pending || c.cwai_stacked || c.sync_wait || b->reset_request) return false;
    if (c.firq_line && !(c.ccr & OB_M6809_F)) return false;
    if (c.irq_line && !(c.ccr & OB_M6809_I)) return false;
    return c.pc >= 0x4000 && is_idle_loop(c.pc);
}

bool timer_due(const ObSoundBoard* b) { return b->timer_event >= 0 && (uint64_t)b->timer_event <= b->clock; }

// One probed pass of the idle loop, then a skip of whole passes that leaves at least two
// to run before the limit.
void fast_forward(ObSoundBoard* b, uint64_t target) {
    ObM6809State& c = b->cpu;
    const ObM6809State saved = c;
    const uint64_t start = b->clock;
    // The probe is real execution whose cycles and sound stand even if the test below fails. It
    // stops at a due timer event so that ob_snd_run can deliver it.
    g_probing = true;
    g_side_effect = false;
    for (int k = 0;; k++) {
        if (timer_due(b)) break;
        b->clock += (uint64_t)ob_m6809_step(&c);
        mix(b);
        if (b->clock >= target || c.pc == saved.pc || k + 1 >= 16 || c.stopped) break;
    }
    g_probing = false;
    // Equal registers and no side effect mean another pass would repeat this one, so passes can be
    // counted instead of run.
    if (c.pc != saved.pc || c.x != saved.x || c.y != saved.y || c.u != saved.u || c.s != saved.s ||
        c.a != saved.a || c.b != saved.b || c.dp != saved.dp || c.ccr != saved.ccr || c.bank != saved.bank ||
        c.firq_line != saved.firq_line || g_side_effect || c.stopped || c.cwai_stacked || c.sync_wait)
        return;
    const uint64_t limit =
        b->timer_event >= 0 && (uint64_t)b->timer_event <= target ? (uint64_t)b->timer_event : target;
    const uint64_t skip = ob_snd_ff_skip(b->clock, b->clock - start, limit);
    if (skip == 0) return;
    c.cycles += skip;
    b->clock += skip;
    mix(b);
}

}  // namespace

// Clock 1000, pass 20 and limit 1110 leave room for five passes; two are kept for real stepping,
// so 60 is returned. Exactly three passes left also give 0.
uint64_t ob_snd_ff_skip(uint64_t clock, uint64_t pass, uint64_t limit) {
    if (pass == 0 || clock + 3 * pass >= limit) return 0;
    return ((limit - clock) / pass - 2) * pass;
}

// ---- Event-time grid ----
void ob_clock_note(ObEventGrid* g, uint64_t t) {
    if (t > g->latest) g->latest = t;
}

// Rounds t down to the grid: latest 1000 and t 1100 give two steps of 34.13, so 1068. A t not
// after latest returns latest, so no event lands before one already reached.
uint64_t ob_clock_round(const ObEventGrid* g, uint64_t t) {
    if (g->latest >= t) return g->latest;
    const double steps = std::trunc((double)(t - g->latest) / kGridStep);
    return g->latest + (uint64_t)std::trunc(steps * kGridStep);
}

// ---- Board side ----
int ob_snd_init(const uint8_t* rom, const uint8_t* const voices[4], uint8_t* dpram, ObEventGrid* grid) {
    ObSoundBoard* b = &ob_snd;
    // The record owns the FM chip, which must go before memset loses its pointer. The clear also
    // drops hooks, so they have to be set after init; the ROM and dual-port RAM pointers are
    // borrowed and must outlive the board's use.
    if (b->fm) ob_ym_destroy(b->fm);
    memset(b, 0, sizeof *b);
    b->sound_rom = rom;
    for (int i = 0; i < 4; i++) b->voice_rom[i] = voices[i];
    b->dpram = dpram;
    g_grid = grid;
    b->cpu.read = ob_snd_cpu_read;
    b->cpu.write = ob_snd_cpu_write;
    b->cpu.hook = ob_snd_cpu_hook;
    b->cpu.user = b;
    // Here -1 means no forced entry; the zero left by memset would read as an address, which is
    // what ob_snd_force_call stores.
    b->cpu.pending_entry = -1;
    b->pcm.read_sample = ob_snd_pcm_rom_read;
    b->pcm.irq = ob_snd_pcm_irq;
    b->pcm.timer = ob_snd_pcm_timer;
    b->pcm.user = b;
    ob_tesmo_init(&b->pcm);
    b->fm = ob_ym_create(kObSndFmClock);
    b->timer_event = -1;
    b->held = 1;
    const char* noff = getenv("ORV_SND_NOFF");
    g_ff_on = !(noff && noff[0] && noff[0] != '0');
    const char* cov = getenv("ORV_6809_COV");
    if (!g_cov && cov && *cov) {
        g_cov = (uint8_t*)calloc(kObSndCovBytes, 1);
        g_cov_path = g_cov ? strdup(cov) : nullptr;
        if (g_cov) register_atexit();
    }
    b->next_out_time = b->next_pcm_time = b->next_fm_time = 0;
    if (g_ymlog) {
        b->fm_hook = ym_log_writer;
    } else {
        const char* log = getenv("ORV_YMLOG");
        if (log && *log && (g_ymlog = fopen(log, "wb")) != nullptr) {
            register_atexit();
            b->fm_hook = ym_log_writer;
        }
    }
    if (!g_wav.file) {
        const char* wav = getenv("ORV_SND_WAV");
        if (wav && *wav && audio_dump_open(&g_wav, wav, 48000)) register_atexit();
    }
    return 0;
}

void ob_snd_reset(int hold) {
    if (hold) {
        ob_snd.held = 1;
        return;
    }
    // Releasing a running CPU does nothing, so repeated calls with 0 do not restart its program.
    if (ob_snd.held && ob_snd.fm) release(&ob_snd);  // nothing to start before init
}

void ob_snd_run(int32_t cycles) {
    ObSoundBoard* b = &ob_snd;
    if (cycles <= 0) return;
    if (!b->fm) {  // no sound ROMs: time still follows the scheduler
        b->clock += (uint64_t)cycles;
        return;
    }
    const uint64_t target = b->clock + (uint64_t)cycles;
    while (b->clock < target) {
        if (timer_due(b)) {
            if (g_grid) ob_clock_note(g_grid, (uint64_t)b->timer_event);
            // The event is one-shot: it is cleared before the interrupt is raised, and the
            // program's acknowledge write arms the next through ob_snd_pcm_timer.
            b->timer_event = -1;
            ob_tesmo_timer_fire(&b->pcm);
        }
        // No instructions run here, so time jumps to the timer event or the target while the chips
        // keep sounding. Moving at least one cycle guarantees that the loop ends.
        if (b->held || b->cpu.stopped) {
            uint64_t to = target;
            if (b->timer_event >= 0 && (uint64_t)b->timer_event < target) to = (uint64_t)b->timer_event;
            if (to <= b->clock) to = b->clock + 1;
            b->clock = to;
            mix(b);
            continue;
        }
        if (can_fast_forward(b)) {
            fast_forward(b, target);
            continue;
        }
        b->clock += (uint64_t)ob_m6809_step(&b->cpu);
        mix(b);
    }
}

uint64_t ob_snd_clock() { return ob_snd.clock; }

int32_t ob_snd_pull(int16_t* frames, int32_t count) {
    ObSoundBoard* b = &ob_snd;
    if (count <= 0) return 0;
    uint32_t fill = b->ring_write - b->ring_read;
    const uint32_t n = fill < (uint32_t)count ? fill : (uint32_t)count;
    for (uint32_t i = 0; i < n; i++) {
        const int16_t* s = b->ring[(b->ring_read + i) % kObSndRingFrames];
        frames[2 * i] = s[0];
        frames[2 * i + 1] = s[1];
    }
    b->ring_read += n;
    if (n && g_wav.file) audio_dump_append(&g_wav, frames, n, 2);
    return (int32_t)n;
}

const char* ob_snd_mode_name() { return g_ff_on ? "translated (fast-forward on)" : "translated"; }

// ---- Memory map ----
uint8_t ob_snd_cpu_read(void* user, uint16_t a) {
    ObSoundBoard* b = (ObSoundBoard*)user;
    // Bank 3 and address 0x1234 read ROM offset 0xD234. The fixed window from 0xC000 shows the
    // same bytes as bank 0.
    if (a < 0x4000) return b->sound_rom[(uint32_t)(b->bank & 7) * 0x4000 + a];
    if (a < 0x8000) {
        // A chip read may change the chip or depend on time. Dual-port RAM reads leave the board
        // unchanged, so a loop polling it can still be skipped.
        if (g_probing && a < 0x7000) g_side_effect = true;
        uint8_t v = 0;
        if (a <= 0x4001) {
            const uint64_t t = ym_time_of(b->clock);
            v = ob_fm_read(b->fm, t);
            if (b->fm_hook) b->fm_hook(t, 1, a & 1, v, b->fm_user);
        } else if (a >= 0x5000 && a < 0x6000) {
            v = ob_tesmo_read(&b->pcm, a & 0x1FF);
        } else if (a >= 0x7000) {
            v = b->dpram[a & 0x7FF];
        }
        if (b->read_hook) v = b->read_hook(a, v, b->read_user);
        return v;
    }
    if (a < 0xA000) return b->ram[a - 0x8000];
    if (a < 0xC000) return 0;
    return b->sound_rom[a - 0xC000];
}

void ob_snd_cpu_write(void* user, uint16_t a, uint8_t v) {
    ObSoundBoard* b = (ObSoundBoard*)user;
    if (a >= 0x8000 && a < 0xA000) {
        if (g_probing && b->ram[a - 0x8000] != v) g_side_effect = true;
        b->ram[a - 0x8000] = v;
        return;
    }
    if (g_probing && ((a >= 0x4000 && a < 0x6000) || (a >= 0x7000 && a < 0x8000) || a == 0xC001))
        g_side_effect = true;
    if (a == 0x4000 || a == 0x4001) {
        const uint64_t t = ym_time_of(b->clock);
        if (b->fm_hook) b->fm_hook(t, 0, a & 1, v, b->fm_user);
        ob_fm_write(b->fm, t, a & 1, v);
    } else if (a >= 0x5000 && a < 0x6000) {
        ob_tesmo_write(&b->pcm, a & 0x1FF, v);
    } else if (a >= 0x7000 && a < 0x8000) {
        b->dpram[a & 0x7FF] = v;
        if (b->dpram_write_hook) b->dpram_write_hook(a & 0x7FFu, v, b->dpram_write_user);
    } else if (a == 0xC001) {
        b->bank = v >> 4;
        b->cpu.bank = b->bank;
    }
}

void ob_snd_cpu_hook(void* user, ObM6809State* s) {
    ObSoundBoard* b = (ObSoundBoard*)user;
    // Bank 2 with pc 0x1234 marks 0x21234; pc 0xD004 marks 0x8D004 whatever the bank.
    if (g_cov) g_cov[s->pc < 0x4000 ? s->pc + (uint32_t)(b->bank & 7) * 65536 : 0x80000u + s->pc] = 1;
    if (b->trace_hook) b->trace_hook(s->pc, b->clock, b->trace_user);
    if (b->reset_request) {
        b->reset_request = 0;
        release(b);
        s->pending_entry = -3;
    }
}

int32_t ob_snd_pcm_rom_read(void* user, uint32_t address) {
    const ObSoundBoard* b = (const ObSoundBoard*)user;
    // Bits 20 and 21 pick the ROM and the low 19 bits the byte; bit 19 is ignored. The byte lands
    // in the upper half of a 16-bit sample, and an absent ROM reads as silence.
    const uint8_t* rom = b->voice_rom[(address >> 20) & 3];
    return rom ? (int32_t)rom[address & 0x7FFFF] << 8 : 0;
}

void ob_snd_pcm_irq(void* user, int level) { ((ObSoundBoard*)user)->cpu.firq_line = level; }

void ob_snd_pcm_timer(void* user, int32_t p) {
    ObSoundBoard* b = (ObSoundBoard*)user;
    if (p == -1) {
        b->timer_event = -1;
    } else if (p == -2) {
        if (b->timer_event < 0) b->cpu.firq_line = 1;
    } else {
        // Rounds up to whole cycles: 2 ticks last 192.003, so 193. ob_clock_round then places the
        // event on the shared grid.
        const uint64_t at = b->clock + ((uint64_t)p * 2048000u + 21332u) / 21333u;
        static ObEventGrid none;
        b->timer_event = (int64_t)ob_clock_round(g_grid ? g_grid : &none, at);
    }
}

// ---- Debug interface ----
uint32_t ob_snd_ring_fill() { return ob_snd.ring_write - ob_snd.ring_read; }
void ob_snd_set_trace_hook(ObSndTraceFn fn, void* user) {
    ob_snd.trace_hook = fn;
    ob_snd.trace_user = user;
}
void ob_snd_set_dpram_write_hook(ObSndDpramWriteFn fn, void* user) {
    ob_snd.dpram_write_hook = fn;
    ob_snd.dpram_write_user = user;
}
int32_t ob_snd_bad_postbyte() { return ob_snd.cpu.bad_postbyte; }
void ob_snd_clear_bad_postbyte() { ob_snd.cpu.bad_postbyte = 0; }
int32_t ob_snd_bank() { return ob_snd.bank; }
int32_t ob_snd_stopped(uint16_t* pc) {
    if (pc) *pc = ob_snd.cpu.stopped_pc;
    return ob_snd.cpu.stopped;
}
void ob_snd_set_read_hook(ObSndReadHookFn fn, void* user) {
    ob_snd.read_hook = fn;
    ob_snd.read_user = user;
    ob_snd.cpu.irq_inhibit = fn != nullptr;
}
void ob_snd_force_call(uint16_t addr) { ob_snd.cpu.pending_entry = addr; }
void ob_snd_request_reset() { ob_snd.reset_request = 1; }
void ob_snd_set_fm_hook(ObSndFmHookFn fn, void* user) {
    ob_snd.fm_hook = fn;
    ob_snd.fm_user = user;
}

// ---- Diagnostics ----
void ob_snd_cov_merge(FILE* f, uint8_t* cov) {
    char line[65];
    while (fgets(line, sizeof line, f)) {
        unsigned addr = 0;
        int bank = 0;
        const int n = sscanf(line, "%x %d", &addr, &bank);
        if (n <= 0 || addr > 0xFFFF) continue;
        if (n == 2 && addr < 0x4000)
            cov[(uint32_t)(((bank % 8) + 8) % 8) * 65536 + addr] = 1;
        else
            cov[0x80000 + addr] = 1;
    }
}

char* ob_snd_cov_text(const uint8_t* cov, size_t* len) {
    size_t marked = 0;
    for (uint32_t i = 0; i < kObSndCovBytes; i++) marked += cov[i] != 0;
    char* text = (char*)malloc(marked * 12 + 1);
    if (!text) return nullptr;
    size_t n = 0;
    for (int bank = 0; bank < 8; bank++)
        for (uint32_t off = 0; off < 65536; off++)
            if (cov[bank * 65536 + off]) n += (size_t)snprintf(text + n, 13, "%04X %d\n", off, bank);
    for (uint32_t a = 0; a < 65536; a++)
        if (cov[0x80000 + a]) n += (size_t)snprintf(text + n, 13, "%04X\n", a);
    text[n] = 0;
    *len = n;
    return text;
}

void ob_snd_atexit() {
    if (g_cov && g_cov_path) {
        char* path = g_cov_path;
        // Clearing the path makes a later call skip the file. The old file is merged before it is
        // replaced, so marks add up over runs.
        g_cov_path = nullptr;
        if (FILE* f = fopen(path, "r")) {
            ob_snd_cov_merge(f, g_cov);
            fclose(f);
        }
        size_t len = 0;
        char* text = ob_snd_cov_text(g_cov, &len);
        errno = 0;
        if (!text || !save_atomic(path, text, len))
            fprintf(stderr, "[6809] coverage file %s not written: %s\n", path, strerror(errno ? errno : ENOMEM));
        free(text);
        free(path);
    }
    if (g_ymlog) {
        fclose(g_ymlog);
        g_ymlog = nullptr;
    }
    if (g_wav.file) audio_dump_finish(&g_wav);
}
