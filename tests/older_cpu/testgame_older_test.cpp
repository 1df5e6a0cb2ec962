// The older-board test game's translated sound and I/O programs, 100000 steps each on a
// recording bus that models just the devices they use.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "translated/testgame_older/testgame_older_programs.h"

namespace {

typedef std::pair<uint16_t, uint8_t> Write;

// Sound side: ROM at 0xC000-0xFFFF, RAM elsewhere, the Tesmo timer (period at 0x1F8,
// enable at 0x1FE, acknowledge at 0x1FA) on the FIRQ line. Records writes to 0x4000-0x7FFF.
struct SoundBus {
    std::vector<uint8_t> mem = testgame_older_sound_image();
    ObM6809State cpu{};
    int64_t event = -1;
    std::vector<Write> writes;
    static uint8_t read(void* u, uint16_t a) { return static_cast<SoundBus*>(u)->mem[a]; }
    static void write(void* u, uint16_t a, uint8_t v) {
        auto* b = static_cast<SoundBus*>(u);
        if (a >= 0xC000) return;
        b->mem[a] = v;
        if (a >= 0x4000 && a < 0x8000) b->writes.push_back({a, v});
        if (a < 0x5000 || a >= 0x6000) return;
        int r = a & 0x1FF;
        if (r == 0x1FE) {
            if (v & 1) {
                if (b->event < 0) b->cpu.firq_line = 1;
            } else {
                b->cpu.firq_line = 0;
                b->event = -1;
            }
        } else if (r == 0x1FA) {
            b->cpu.firq_line = 0;
            if (b->mem[0x51FE] & 1) {
                int64_t ticks = b->mem[0x51F8] * 2 + 2;
                b->event = (int64_t)b->cpu.cycles + (ticks * 2048000 + 21332) / 21333;
            }
        }
    }
};

TEST(TestgameOlder, SoundProgramRuns100000Steps) {
    SoundBus bus;
    bus.cpu.read = SoundBus::read;
    bus.cpu.write = SoundBus::write;
    bus.cpu.user = &bus;
    bus.cpu.pending_entry = -1;
    ob_m6809_reset(&bus.cpu);
    EXPECT_EQ(bus.cpu.pc, kToSoundReset);
    int idle_visits = 0;
    for (int i = 0; i < 100000; i++) {
        if (bus.event >= 0 && (uint64_t)bus.event <= bus.cpu.cycles) {
            bus.cpu.firq_line = 1;
            bus.event = -1;
        }
        idle_visits += bus.cpu.pc == kToSoundIdle;
        ASSERT_GT(ob_m6809_step(&bus.cpu), 0) << "step " << i << " at " << std::hex << bus.cpu.pc;
    }
    EXPECT_EQ(bus.cpu.stopped, 0);
    EXPECT_GT(idle_visits, 1000);
    EXPECT_EQ(bus.cpu.bad_postbyte, 0);
    // Reset: the FM note and the voice, period, then enable; then per FIRQ n: acknowledge,
    // YM register 0x20 = n, and the idle loop's copy of the new count to dual-port RAM.
    const size_t k = kToSoundSetupWrites;
    ASSERT_GE(bus.writes.size(), k + 2);
    for (int r = 0; r < 5; r++) {
        EXPECT_EQ(bus.writes[2 * r], Write(0x4000, kToSoundFm[r][0])) << r;
        EXPECT_EQ(bus.writes[2 * r + 1], Write(0x4001, kToSoundFm[r][1])) << r;
    }
    EXPECT_EQ(bus.writes[k - 1], Write(0x5005, 0x90));
    EXPECT_EQ(bus.writes[k], Write(0x51F8, kToSoundTimerPeriod));
    EXPECT_EQ(bus.writes[k + 1], Write(0x51FE, 0x01));
    size_t i = k + 2;
    int n = 0;
    while (i + 4 <= bus.writes.size()) {
        EXPECT_EQ(bus.writes[i], Write(0x51FA, 0x00)) << n;
        EXPECT_EQ(bus.writes[i + 1], Write(0x4000, kToSoundYmRegister)) << n;
        EXPECT_EQ(bus.writes[i + 2], Write(0x4001, (uint8_t)n)) << n;
        EXPECT_EQ(bus.writes[i + 3], Write(kToSoundDpramCount, (uint8_t)(n + 1))) << n;
        i += 4;
        n++;
    }
    EXPECT_GT(n, 40);
    EXPECT_EQ(bus.mem[kToSoundCount], (uint8_t)(n + (bus.writes.size() - i >= 3 ? 1 : 0)));
    EXPECT_GE(bus.cpu.s, kToSoundStackTop - 8);
    EXPECT_LE(bus.cpu.s, kToSoundStackTop);
}

// I/O side: ROM at 0x8000-0xFFFF, RAM elsewhere; the vblank request (0xFC bit 2, enabled
// by 0xFE bit 2) raised every 5000 cycles and cleared by reads of 0x6000-0x6FFF; ports and
// the A/D result give fixed values. Records writes to 0x5000-0x57FF and reads of 0xE2.
struct IoBus {
    std::vector<uint8_t> mem = testgame_older_io_image();
    ObM740State cpu{};
    uint8_t req = 0, enable = 0;
    std::vector<Write> writes;
    std::vector<uint16_t> e2_reads;  // fetch_pc of each read of 0xE2
    void eval() {
        cpu.irq_pending = (req & enable & 0x04) != 0;
        if (cpu.irq_pending) cpu.irq_vector = 0xFFF8;
    }
    static uint8_t read(void* u, uint16_t a) {
        auto* b = static_cast<IoBus*>(u);
        if (a >= 0x6000 && a < 0x7000) {
            b->req &= (uint8_t)~0x04;
            b->eval();
            return 0;
        }
        switch (a) {
        case 0xD6: return 0xA5;
        case 0xDA: return 0x5A;
        case 0xE2: b->e2_reads.push_back(b->cpu.fetch_pc); return 0x7F;
        case 0x3000: return 0x3C;
        default: return b->mem[a];
        }
    }
    static void write(void* u, uint16_t a, uint8_t v) {
        auto* b = static_cast<IoBus*>(u);
        if (a >= 0x8000) return;
        if (a == 0xFE) {
            b->enable = v;
            b->eval();
        }
        if (a >= 0x5000 && a < 0x5800) b->writes.push_back({a, v});
        b->mem[a] = v;
    }
};

// The translations built from the ROM images alone (as a ROM folder holds them) match
// the listings' own.
TEST(TestgameOlder, TablesFromTheRomImages) {
    m6809kit::Asm sa;
    testgame_older_sound_listing(sa);
    std::vector<uint8_t> sound_rom(sa.image().begin() + 0xC000, sa.image().end());
    m6809kit::Program sp, sp_listing;
    ASSERT_TRUE(m6809kit::build_from_rom(&sp, sound_rom, sa.starts()));
    ASSERT_TRUE(testgame_older_build_sound(&sp_listing));
    EXPECT_EQ(sp.count, sp_listing.count);
    const ObM6809Page* d0 = sp.table.pages[0];
    ASSERT_NE(d0, nullptr);
    EXPECT_EQ(d0->first, kToSoundIdle);
    EXPECT_EQ(d0->insns[0].fn, &ob_m6809_op_lda_ext);
    EXPECT_NE(sp.table.pages[kToSoundFirq / 256 - 0xD0], nullptr);

    m740kit::Asm ia;
    testgame_older_io_listing(ia);
    std::vector<uint8_t> io_rom(ia.image().begin() + 0x8000, ia.image().end());
    m740kit::Program ip;
    ASSERT_TRUE(m740kit::build_from_rom(&ip, io_rom, ia.starts(), testgame_older_io_fixed()));
    EXPECT_EQ(ip.insns[0].fn, &ob_m740_op_clt);
    EXPECT_EQ(ip.insns[kToIoCompare - 0x8100].fn, &ob_m740_op_cmp_zpx);
    EXPECT_LE(0x8100 + ip.table.count - 1, 0x8861u);
}

TEST(TestgameOlder, IoProgramRuns100000Steps) {
    IoBus bus;
    bus.cpu.read = IoBus::read;
    bus.cpu.write = IoBus::write;
    bus.cpu.user = &bus;
    ob_m740_reset(&bus.cpu);
    EXPECT_EQ(bus.cpu.fetch_pc, kToIoReset);
    uint64_t next_vblank = 5000;
    for (int i = 0; i < 100000; i++) {
        if (bus.cpu.cycles >= next_vblank) {
            bus.req |= 0x04;
            bus.eval();
            next_vblank += 5000;
        }
        ASSERT_GT(ob_drixo_program(&bus.cpu), 0) << "step " << i;
    }
    EXPECT_EQ(bus.cpu.stopped, 0);
    EXPECT_EQ(bus.enable, 0x04);
    EXPECT_EQ(bus.cpu.t_mode, 0);
    // Per vblank: port 0xD6, port 0xDA, A/D channel 0, input byte 12, the count.
    size_t blocks = bus.writes.size() / 5;
    EXPECT_GT(blocks, 40u);
    for (size_t k = 0; k < blocks; k++) {
        const Write want[5] = {{0x5000, 0xA5}, {0x5001, 0x5A}, {0x5002, 0x7F}, {0x5003, 0x3C},
                               {0x5004, (uint8_t)(k + 1)}};
        for (int j = 0; j < 5; j++) EXPECT_EQ(bus.writes[k * 5 + j], want[j]) << k << " " << j;
    }
    // 0xE2 is read by LDA zp and by the extra read of the CMP zp,X at 0x82E1.
    ASSERT_GE(bus.e2_reads.size(), 2 * blocks);
    for (size_t k = 0; k < blocks; k++) {
        EXPECT_NE(bus.e2_reads[2 * k], kToIoCompare);
        EXPECT_EQ(bus.e2_reads[2 * k + 1], kToIoCompare);
    }
    EXPECT_EQ(bus.cpu.s, 0xFF);  // every entry was returned from
}

}  // namespace
