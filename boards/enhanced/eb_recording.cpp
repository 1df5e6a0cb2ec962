// Input recordings ("KVRAREC 2 <tag> <EEPROM hex>" and one line per change of inputs),
// their replay frame for frame, and the board state dumps of --dump.
#include "boards/enhanced/eb_recording.h"

#include <cstdio>
#include <cstring>

#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sound.h"
#include "core/m68k_runtime.h"

namespace {

struct Line {
    uint32_t frame;
    uint32_t v[9];  // buttons, a0, a1, a2, gun x, gun y, off-screen, trackball x, y
    // Set only when the line held all ten fields; otherwise replay leaves the trackball alone.
    bool trackball;
};

// Recording (rec, last) and replay (replay, pending) use separate files. The shown path outlives
// the recording, so it can still be named after the file is closed.
struct Recorder {
    FILE* rec;
    char shown[512];
    bool has_shown;
    uint32_t last[9];
    FILE* replay;
    // The next line not yet applied, read one ahead so that its frame number can be compared
    // before its inputs take effect.
    Line pending;
    bool has_pending;
};
Recorder g{nullptr, {0}, false, {0}, nullptr, {}, false};

uint32_t gun_value(const uint16_t* p) { return p ? *p : 0; }

uint32_t current_frame() { return m68k_cur ? m68k_cur->clock.frame : 0; }

// Reads lines until one of 8 or more fields is pending, or the file ends.
void read_pending() {
    g.has_pending = false;
    char line[256];
    while (g.replay && fgets(line, sizeof line, g.replay)) {
        Line l{};
        int n = sscanf(line, "%u %X %X %X %X %X %X %X %X %X", &l.frame, &l.v[0], &l.v[1], &l.v[2], &l.v[3], &l.v[4],
                       &l.v[5], &l.v[6], &l.v[7], &l.v[8]);
        // A frame number and seven values are the least a line needs. This also skips the empty
        // rest of the header line, which is what the first call after the EEPROM block reads.
        if (n < 8) continue;
        l.trackball = n == 10;
        g.pending = l;
        g.has_pending = true;
        return;
    }
}

// A file that cannot be opened is skipped without a message, so one failure does not end the dump.
void write_block(const char* dir, const char* name, uint32_t frame, const void* data, size_t size) {
    char path[1100];
    snprintf(path, sizeof path, "%s/%s_f%u.bin", dir, name, frame);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

// Writes the words high byte first whatever the host order. The static buffer limits count to 4096
// words; the largest caller, spot, passes 2048.
void write_be16(const char* dir, const char* name, uint32_t frame, const uint16_t* w, size_t count) {
    static uint8_t buf[4096 * 2];
    for (size_t i = 0; i < count; i++) {
        buf[2 * i] = (uint8_t)(w[i] >> 8);
        buf[2 * i + 1] = (uint8_t)w[i];
    }
    write_block(dir, name, frame, buf, count * 2);
}

}  // namespace

// Needs the same field order as read_pending and eb_rec_replay_apply. Negative analog values are
// written as 32-bit two's complement, so -1 becomes FFFFFFFF and the replay's cast to int restores
// it.
void eb_rec_write_frame(uint16_t buttons, int a0, int a1, int a2) {
    if (!g.rec) return;
    const EbGameDescriptor* d = eb_desc;
    uint16_t tx = 0, ty = 0;
    eb_snd_trackball_get(&tx, &ty);
    const uint32_t v[9] = {buttons,
                           (uint32_t)a0,
                           (uint32_t)a1,
                           (uint32_t)a2,
                           gun_value(d ? d->gun_x : nullptr),
                           gun_value(d ? d->gun_y : nullptr),
                           d && d->gun_offscreen ? *d->gun_offscreen : 0u,
                           tx,
                           ty};
    // The frame number is not part of the comparison, so a stretch of unchanged inputs costs no
    // lines and the replay simply holds the last ones.
    if (memcmp(v, g.last, sizeof v) == 0) return;
    memcpy(g.last, v, sizeof v);
    fprintf(g.rec, "%u %X %X %X %X %X %X %X %X %X\n", current_frame(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
            v[8]);
    // Flushed line by line, so a crash of the program does not lose inputs still held in the stdio
    // buffer.
    fflush(g.rec);
}

bool eb_rec_record_open(const char* path, const char* tag) {
    FILE* f = fopen(path, "w");
    if (!f) {
        printf("[%s] cannot write %s\n", tag, path);
        return false;
    }
    g.rec = f;
    // All ones: no input has these, so the first call always writes.
    memset(g.last, 0xFF, sizeof g.last);
    // The reader takes the tag with %31s, so it must hold no white space and at most 31 characters
    // for the recording to open again.
    fprintf(f, "KVRAREC 2 %s ", tag);
    const uint8_t* ee = eb_board_mem()->eeprom;
    for (uint32_t i = 0; i < kEbEepromBytes; i++) fprintf(f, "%02X", ee[i]);
    fputc('\n', f);
    fflush(f);
    eb_snd_set_record_hook(eb_rec_write_frame);
    printf("[%s] recording the session's inputs to %s\n", tag, path);
    fflush(stdout);
    snprintf(g.shown, sizeof g.shown, "%s", path);
    g.has_shown = true;
    return true;
}

// Both versions share the header and the EEPROM block. Shorter input lines without trackball
// fields are accepted under either number.
int eb_rec_replay_open(const char* path, const char* tag) {
    FILE* f = fopen(path, "r");
    if (!f) return 1;
    int version = 0;
    char got[32] = {0};
    if (fscanf(f, "KVRAREC %d %31s ", &version, got) != 2 || (version != 1 && version != 2) || strcmp(got, tag) != 0) {
        fclose(f);
        return 1;
    }
    // The block is parsed here first, so a file that ends early leaves the board's EEPROM as it
    // was.
    static uint8_t image[kEbEepromBytes];
    for (uint32_t i = 0; i < kEbEepromBytes; i++) {
        unsigned v = 0;
        if (fscanf(f, "%2X", &v) != 1) {
            fclose(f);
            return 2;
        }
        image[i] = (uint8_t)v;
    }
    memcpy(eb_board_mem()->eeprom, image, kEbEepromBytes);
    g.replay = f;
    read_pending();
    return 0;
}

// Stays true after the last line, because reaching the end does not close the file. Live inputs
// therefore do not take over when a replay runs out.
bool eb_rec_replay_active() { return g.replay != nullptr; }

void eb_rec_replay_apply(uint32_t frame) {
    const EbGameDescriptor* d = eb_desc;
    // With lines for frames 10, 12 and 15, a call for frame 12 applies the first two in order and
    // leaves 15 pending.
    while (g.replay && g.has_pending && g.pending.frame <= frame) {
        const Line& l = g.pending;
        if (d && d->gun_x) *d->gun_x = (uint16_t)l.v[4];
        if (d && d->gun_y) *d->gun_y = (uint16_t)l.v[5];
        if (d && d->gun_offscreen) *d->gun_offscreen = l.v[6] != 0;
        if (l.trackball) eb_snd_trackball_set((uint16_t)l.v[7], (uint16_t)l.v[8]);
        eb_snd_set_inputs((uint16_t)l.v[0], (int)l.v[1], (int)l.v[2], (int)l.v[3]);
        // Has to come last: l refers to g.pending, which this call overwrites.
        read_pending();
    }
}

const char* eb_rec_shown_path() { return g.has_shown ? g.shown : nullptr; }

// Takes the hook away together with the file but keeps the shown path, which the crash box asks
// for after closing the recording.
void eb_rec_close() {
    if (!g.rec) return;
    fflush(g.rec);
    fclose(g.rec);
    g.rec = nullptr;
    eb_snd_set_record_hook(nullptr);
}

void eb_rec_reset_for_tests() {
    eb_rec_close();
    if (g.replay) fclose(g.replay);
    g = Recorder{nullptr, {0}, false, {0}, nullptr, {}, false};
}

void eb_state_dump() {
    const char* dir = eb_opts.dump_dir;
    if (!dir) return;
    const uint32_t f = current_frame();
    EbBoardMemory* m = eb_board_mem();
    const uint8_t* text = m->cgram + kEbCgramBytes;
    write_block(dir, "wram", f, m->work_ram, kEbWorkRamBytes);
    {
        // Packed without gaps: mix at 0, vicsctl at 0x400, tmattr at 0x480, czattr at 0x490, irqc
        // at 0x4A0 and text at 0x4C0, 0x24C0 bytes in all. The word registers are copied in host
        // order here, unlike their own files further down.
        static uint8_t v[kEbMixBytes + sizeof m->vicsctl + sizeof m->tmattr + sizeof m->czattr + sizeof m->irqc +
                         kEbTextBytes];
        uint8_t* p = v;
        auto put = [&p](const void* src, size_t n) {
            memcpy(p, src, n);
            p += n;
        };
        put(m->mix, kEbMixBytes);
        put(m->vicsctl, sizeof m->vicsctl);
        put(m->tmattr, sizeof m->tmattr);
        put(m->czattr, sizeof m->czattr);
        put(m->irqc, sizeof m->irqc);
        put(text, kEbTextBytes);
        write_block(dir, "vregs", f, v, sizeof v);
    }
    // With a dump interval set, frames before the stop frame end here; without one, each dump is a
    // full one.
    if (eb_opts.dump_every != 0 && f < eb_opts.frames) return;
    write_block(dir, "shared", f, m->sound_ram, kEbSoundRamBytes);
    static uint8_t poly[kEbDspRamWords * 4], raw[kEbDspRamWords * 4];
    // Both files are big-endian and differ only in the top byte: 0x00123456 becomes FF 12 34 56 in
    // poly and 00 12 34 56 in polyraw.
    for (uint32_t i = 0; i < kEbDspRamWords; i++) {
        const uint32_t w = m->dsp_ram[i];
        poly[4 * i] = 0xFF;
        poly[4 * i + 1] = (uint8_t)(w >> 16);
        poly[4 * i + 2] = (uint8_t)(w >> 8);
        poly[4 * i + 3] = (uint8_t)w;
        raw[4 * i] = (uint8_t)(w >> 24);
        raw[4 * i + 1] = (uint8_t)(w >> 16);
        raw[4 * i + 2] = (uint8_t)(w >> 8);
        raw[4 * i + 3] = (uint8_t)w;
    }
    write_block(dir, "poly", f, poly, sizeof poly);
    write_block(dir, "polyraw", f, raw, sizeof raw);
    write_block(dir, "pal", f, m->pal, kEbPalBytes);
    write_block(dir, "mix", f, m->mix, kEbMixBytes);
    write_block(dir, "cgram", f, m->cgram, kEbCgramBytes);
    write_block(dir, "text", f, text, kEbTextBytes);
    write_block(dir, "spr", f, m->spr, kEbSprBytes);
    write_block(dir, "vics", f, m->vics, kEbVicsBytes);
    write_be16(dir, "czattr", f, m->czattr, 8);
    write_be16(dir, "tmattr", f, m->tmattr, 8);
    for (int b = 0; b < 4; b++) {
        char name[16];
        snprintf(name, sizeof name, "czram%d", b);
        write_be16(dir, name, f, m->czram[b], 256);
    }
    write_be16(dir, "spot", f, m->spot, 2048);
    // Most significant byte first: 0x12345678 is written as 12 34 56 78.
    uint8_t vc[32 * 4];
    for (int i = 0; i < 32; i++) {
        for (int k = 0; k < 4; k++) vc[4 * i + k] = (uint8_t)(m->vicsctl[i] >> (24 - 8 * k));
    }
    write_block(dir, "vicsctl", f, vc, sizeof vc);
}
