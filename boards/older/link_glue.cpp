/*
 * Moves the link chip's packets between the board and whatever the current mode connects it to,
 * with all state in the one static g. Register writes go to the chip at once; each slice steps it
 * and drains its transmitted packets, either back into its receiver or into a short queue. Packing
 * empties that queue into a byte payload, and unpacking feeds a payload to the receiver. In mode
 * none the chip is left alone, and only the net gate may still run at frame start.
 */
#include "boards/older/link_glue.h"

#include <cstring>

#include "boards/older/net_glue.h"
#include "boards/older/older_board.h"
#include "platform/env.h"

namespace {

ObLinkGlue g;

const char* switch_name(char* out, size_t size, const char* suffix) {
    return env_name(out, size, ob_board_prefix(), suffix);
}

// Binds the chip to the link RAM, viewed as bytes, and to ob_link_irq. The register shadow is not
// touched, so ob_link_reset_chip clears it separately.
void chip_reset() {
    linkx_reset(&g.chip, (uint8_t*)ob_board.link_ram, ob_link_irq, nullptr);
    linkx_set_mode(&g.chip, kObLinkChipMode);
}

// Only the words there are: 1, 2, 3 and, past them, the last.
void log_packet(const char* dir, const LinkxPacket* p) {
    // w[0] is the word count and the words follow from w[1]. Clamping it bounds the index w[n]
    // used for the last word.
    unsigned n = p->w[0] > kLinkxMaxWords ? kLinkxMaxWords : p->w[0];
    char words[48];
    int at = 0;
    for (unsigned i = 1; i <= n && i <= 3; i++) at += snprintf(words + at, sizeof words - at, " %03X", p->w[i]);
    if (n > 3) snprintf(words + at, sizeof words - at, " .. %03X", p->w[n]);
    else words[at] = 0;
    printf("[LINK2] f%u %s %u words:%s\n", ob_board.frame, dir, n, words);
}

// One count byte, n low bytes and the flag bits rounded up to whole bytes: n = 10 takes 1 + 10 + 2
// = 13, n = 0 takes 1.
size_t message_bytes(unsigned n) { return 1 + n + (n + 7) / 8; }

void ring_and_stats(uint32_t f) {
    uint8_t a = (uint8_t)ob_board.link_ram[0x10], b = (uint8_t)ob_board.link_ram[0x11],
            c = (uint8_t)ob_board.link_ram[0x12];
    uint32_t ring = (uint32_t)a << 16 | (uint32_t)b << 8 | c;
    // Logged on change only. last_ring starts at 0, so three zero bytes print nothing at first.
    if (ring != g.last_ring) {
        g.last_ring = ring;
        printf("[LINK] f%u ring %u heard %02X%02X\n", f, a, b, c);
    }
    // Frames count from 0, so the first statistics line comes at frame 599 and is labelled f600.
    if ((f + 1) % 600) return;
    LinkxStats s;
    linkx_get_stats(&g.chip, &s);
    printf("[LINK] f%u %s: tx %u rx %u irq %u rx-drop %u pkt-drop %u payloads in %u wait %u ms | ring %d 900208 %u\n",
           f + 1, ob_link_mode_name(g.mode), s.transmitted, s.delivered, s.interrupts, s.rx_drops, g.pkt_drop,
           g.payloads_in, g.wait_ms, a, ob_board.shared_ram[0x208 / 2]);
    fflush(stdout);
}

void dump_frame() {
    // The switch is read once and a failed open is not tried again.
    if (!g.dump_checked) {
        g.dump_checked = true;
        char name[48];
        const char* path = env_text(switch_name(name, sizeof name, "LINKDUMP"));
        if (path && *path) {
            g.dump = fopen(path, "wb");
            if (!g.dump) fprintf(stderr, "[LINK] cannot write %s\n", path);
        }
    }
    if (!g.dump) return;
    uint8_t bytes[512];
    for (int i = 0; i < 256; i++) {
        uint16_t w = ob_board.shared_ram[0x4000 / 2 + i];
        // Written low byte first whatever the host's byte order, so each frame adds one 512-byte
        // record.
        bytes[i * 2] = (uint8_t)w;
        bytes[i * 2 + 1] = (uint8_t)(w >> 8);
    }
    fwrite(bytes, 1, sizeof bytes, g.dump);
}

}  // namespace

// The names are indexed by ObLinkMode, so both lists must keep the same order.
const char* ob_link_mode_name(int mode) {
    static const char* const names[] = {"-", "loop", "lockstep", "unplugged", "online"};
    return mode >= 0 && mode <= OB_LINK_ONLINE ? names[mode] : "-";
}

const ObLinkGlue* ob_link_state() { return &g; }

void ob_link_reset_for_tests() {
    // The handle lives in g and must be closed before g is overwritten.
    if (g.dump) fclose(g.dump);
    g = ObLinkGlue{};
}

// When the queue is full the new packet is the one lost; those already waiting keep their order.
void ob_link_queue(const LinkxPacket* p) {
    if (g.queued >= kObLinkQueue) {
        g.pkt_drop++;
        return;
    }
    g.queue[g.queued++] = *p;
}

bool ob_link_init() {
    // A fresh start: the net-enabled flag and an open dump file outlive a board restart.
    bool net = g.net_enabled;
    FILE* dump = g.dump;
    // Kept together with the handle: if this flag were cleared, the next dump_frame would open the
    // path with "wb" again and truncate the recording.
    bool dump_checked = g.dump_checked;
    g = ObLinkGlue{};
    g.net_enabled = net;
    g.dump = dump;
    g.dump_checked = dump_checked;

    char name[48];
    g.log_level = (int)env_decimal(switch_name(name, sizeof name, "LINKLOG"), 0);
    g.position = (int)env_decimal(switch_name(name, sizeof name, "LINK_POS"), -1);
    if (g.position > 1) g.position = -1;  // only 0 and 1 are positions
    long delay = env_decimal(switch_name(name, sizeof name, "LINK_DELAY"), 1);
    g.delay = delay < 1 ? 1 : (int)delay;

    // Must follow the reset of g, because the autostart sets net_enabled and the mode in it. When
    // it starts something, the LINK switch is not read.
    if (ob_net_autostart()) return true;
    const char* link = env_text(switch_name(name, sizeof name, "LINK"));
    if (!link || !*link) return false;
    if (!strcmp(link, "loop")) {
        chip_reset();
        g.mode = OB_LINK_LOOP;
        printf("[LINK] loopback cable (our TX to our RX)\n");
        return true;
    }
    printf("[LINK] no UDP transport in this build\n");
    return false;
}

uint16_t ob_link_reg_read(uint32_t addr) {
    // Two bytes per register, eight registers: 0xB80006 gives 3.
    int r = (int)(addr / 2) & 7;
    if (g.mode == OB_LINK_NONE) return r == 0 ? 4 : 0;
    return linkx_read(&g.chip, r);
}

void ob_link_reg_write(uint32_t addr, uint16_t value, uint16_t mask) {
    if (g.mode == OB_LINK_NONE) return;
    int r = (int)(addr / 2) & 7;
    // Merges a partial write with the bits written earlier, since the chip is given a whole word:
    // shadow 1234, value 00FF, mask 00FF gives 12FF.
    g.shadow[r] = (uint16_t)((g.shadow[r] & ~mask) | (value & mask));
    if (g.log_level > 2) printf("[LINK3] f%u w reg%u %04X\n", ob_board.frame, (unsigned)r, g.shadow[r]);
    linkx_write(&g.chip, r, g.shadow[r]);
}

bool ob_link_irq(void*) {
    ob_irq_raise_src3(1);
    return true;
}

void ob_link_slice(int) {
    if (g.mode == OB_LINK_NONE) return;
    linkx_step(&g.chip);
    LinkxPacket p;
    // Popped in every mode with a chip, so an unplugged link discards its packets instead of
    // leaving them in the chip.
    while (linkx_tx_pop(&g.chip, &p)) {
        if (g.log_level > 1) log_packet("TX", &p);
        switch (g.mode) {
        case OB_LINK_LOOP: linkx_rx_push(&g.chip, &p); break;
        case OB_LINK_LOCKSTEP:
        case OB_LINK_ONLINE: ob_link_queue(&p); break;
        default: break;  // unplugged
        }
    }
}

void ob_link_frame_sync(uint32_t frame) {
    if (g.mode == OB_LINK_NONE) {
        if (g.net_enabled) ob_net_battle_gate(frame);
        return;
    }
    // Only bit 0 of the byte carries the side; the other bits are kept. The checksum covers this
    // byte and has to be redone after the change.
    if (frame == 0 && g.position >= 0) {
        ob_board.nvram[0x12] = (uint8_t)((ob_board.nvram[0x12] & 0xFE) | g.position);
        ob_link_nvram_checksum();
    }
    // No transport is ever attached, so the frame-locked wait never runs.
    if (g.net_enabled) ob_net_battle_gate(frame);
}

void ob_link_frame_end(uint32_t frame) {
    if (g.mode == OB_LINK_NONE) return;
    // Nothing sends the queue in these modes, so leftovers from an earlier mode are thrown away,
    // without counting as drops.
    if (g.mode == OB_LINK_LOOP || g.mode == OB_LINK_UNPLUGGED) g.queued = 0;
    if (g.log_level) ring_and_stats(frame);
    dump_frame();
}

// Packets that do not fit are dropped and counted, not kept for the next payload. With 432 bytes
// and k = 4, messages of 100 words take 114 bytes each: three end at 343, a fourth would reach 457
// and stops the loop.
size_t ob_link_pack_payload(uint8_t* buf, size_t size, int k) {
    if (size < 1) {
        g.pkt_drop += (uint32_t)g.queued;
        g.queued = 0;
        return 0;
    }
    buf[0] = 0;
    size_t p = 1;
    int written = 0;
    for (int i = 0; i < g.queued && written < k; i++) {
        const LinkxPacket& pk = g.queue[i];
        // The count travels in one byte, so a longer packet is cut to 255 words.
        unsigned n = pk.w[0] > 255 ? 255 : pk.w[0];
        if (p + message_bytes(n) > size) break;
        buf[p] = (uint8_t)n;
        uint8_t* low = buf + p + 1;
        uint8_t* bits = low + n;
        memset(bits, 0, (n + 7) / 8);
        for (unsigned j = 0; j < n; j++) {
            uint16_t w = pk.w[1 + j];
            low[j] = (uint8_t)w;
            // Words travel as nine bits: 0x1A5 becomes low byte A5 plus a set flag. The flag of
            // word 9 is bit 1 of the second flag byte.
            if (w & 0x100) bits[j / 8] |= (uint8_t)(1u << (j % 8));
        }
        p += message_bytes(n);
        buf[0]++;
        written++;
    }
    g.pkt_drop += (uint32_t)(g.queued - written);
    g.queued = 0;
    return p;
}

bool ob_link_unpack_payload(const uint8_t* buf, size_t size) {
    g.payloads_in++;
    if (size < 1) return false;
    size_t p = 1;
    for (unsigned m = 0; m < buf[0]; m++) {
        if (p >= size) return false;
        unsigned n = buf[p];
        size_t start = p + 1;
        p += message_bytes(n);
        // The message's full length, flag bytes included, is checked before its contents are read.
        if (p > size) return false;
        LinkxPacket pk;
        pk.w[0] = (uint16_t)n;
        const uint8_t* bits = buf + start + n;
        for (unsigned j = 0; j < n; j++)
            pk.w[1 + j] = (uint16_t)(buf[start + j] | ((bits[j / 8] >> (j % 8) & 1) << 8));
        if (g.log_level > 1) log_packet("RX", &pk);
        linkx_rx_push(&g.chip, &pk);
    }
    return true;
}

// Returning early for size 0 leaves the queue intact, whereas ob_link_pack_payload would drop it
// and count the loss.
size_t ob_link_fill_payload(uint8_t* buf, size_t size, int k) { return size ? ob_link_pack_payload(buf, size, k) : 0; }
bool ob_link_take_payload(const uint8_t* buf, size_t size) { return size ? ob_link_unpack_payload(buf, size) : false; }

// Needed after each change to bytes 0x00-0x15, such as the side at 0x12 or the link setting at 8.
void ob_link_nvram_checksum() {
    unsigned sum = 0;
    for (int i = 0; i < 0x16; i++) sum += ob_board.nvram[i];
    ob_board.nvram[0x16] = (uint8_t)sum;
}

void ob_link_set_position(int pos, bool live) {
    if (pos < 0) return;
    // Only the lowest bit counts, so 2 means 0 and 3 means 1.
    g.position = pos & 1;
    ob_board.nvram[0x12] = (uint8_t)((ob_board.nvram[0x12] & 0xFE) | g.position);
    ob_link_nvram_checksum();
    if (!live) return;
    ob_board.shared_ram[0x204 / 2] = (uint16_t)g.position;
    ob_board.shared_ram[0x228 / 2] = (uint16_t)g.position;
    ob_board.shared_ram[0x20E / 2] = (uint16_t)(g.position << 8);
}

void ob_link_enable_net() { g.net_enabled = true; }
void ob_link_add_wait(uint32_t ms) { g.wait_ms += ms; }

void ob_link_standby() {
    if (g.mode == OB_LINK_NONE) chip_reset();
    g.mode = OB_LINK_UNPLUGGED;
}

void ob_link_reset_chip() {
    chip_reset();
    memset(g.shadow, 0, sizeof g.shadow);
    if (g.mode == OB_LINK_NONE) g.mode = OB_LINK_UNPLUGGED;
}

void ob_link_set_online(int unplugged) {
    if (g.mode == OB_LINK_NONE) return;
    // Packets queued before the switch must not go out in the new mode's first payload.
    g.queued = 0;
    g.mode = unplugged ? OB_LINK_UNPLUGGED : OB_LINK_ONLINE;
}
