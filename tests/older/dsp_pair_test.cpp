// The DSP pair: start-up from its files, the maps of both cores, the ports, the transfer
// walk and FIFO, the output packets, the run control and the idle-loop fast-forward.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/older/dsp_pair.h"
#include "boards/older/dsp_programs.h"
#include "tests/older/dsp_fixture.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Copies of the quads passed to the sink since the last clear; SetUp empties the list, and a test
// may clear it midway to count from there.
std::vector<ObPolyQuad> g_quads;
int g_frame_ends;
void on_quad(const ObPolyQuad* q) { g_quads.push_back(*q); }
void on_frame_end() { g_frame_ends++; }

// Point file k byte i: distinct per file, so the combine order and the halves show.
uint8_t point_byte(int k, uint32_t i) { return (uint8_t)(i * 7 + 0x31 * k + (i >> 9)); }
// The 24-bit word expected at index e: files 0 to 2 serve the lower half and 3 to 5 the upper, the
// first of each three giving the top byte. For e = 0x80001, i is 1 and the bytes are 0x9A, 0xCB
// and 0xFC, so the word is 0x9ACBFC.
uint32_t point_word(uint32_t e) {
    const int h = e >= 0x80000 ? 3 : 0;
    const uint32_t i = e & 0x7FFFF;
    return (uint32_t)point_byte(h, i) << 16 | (uint32_t)point_byte(h + 1, i) << 8 | point_byte(h + 2, i);
}

// The order matters: position k here must match the k that point_byte mixes into the contents.
const char* const kPoint[6] = {"p0", "p1", "p2", "p3", "p4", "p5"};

// Drives the global ob_dsp through its bus tables and host calls. Files are written once for the
// suite, while SetUp initialises the pair again for each test, so a test may poke ob_dsp fields
// directly without leaving them changed for the next one.
class DspPair : public testing::Test {
protected:
    static TempDir* dir;
    static void SetUpTestSuite() {
        dir = new TempDir();
        std::string img(8192, '\0');
        // Program words lie high byte first: word 0 is 00 A0 and word 0x0FFF is FF AF, the two
        // values the start-up test looks for.
        for (int i = 0; i < 4096; i++) img[2 * i] = (char)(i >> 4), img[2 * i + 1] = (char)(0xA0 + (i & 15));
        ASSERT_TRUE(write_file(*dir / "drava", img));
        for (int k = 0; k < 6; k++) {
            std::string f(0x80000, '\0');
            for (uint32_t i = 0; i < 0x80000; i++) f[i] = (char)point_byte(k, i);
            ASSERT_TRUE(write_file(*dir / kPoint[k], f));
        }
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override {
        // The environment is cleared before the init below, so a setting inherited from the shell
        // cannot change a result.
        unsetenv("ORVDSP_NOFF");
        unsetenv("ORVDSP_LOG");
        g_quads.clear();
        g_frame_ends = 0;
        dsp_fixture_set(0, nullptr);
        dsp_fixture_set(1, nullptr);
        ob_dsp_set_rom_files("drava", kPoint);
        // The sinks must be in place before the init, because it already reports frame ends: the
        // start-up test expects to find two counted.
        ob_dsp_set_sinks(on_quad, on_frame_end);
        ASSERT_TRUE(ob_dsp_init(dir->path.c_str()));
    }
    // Detaches the callbacks, so that nothing done to the pair between tests adds to the globals.
    void TearDown() override { ob_dsp_set_sinks(nullptr, nullptr); }

    // Both programs into both cores' program memory, then the release.
    void Run(const C25KitProgram* m, const C25KitProgram* s) {
        // The fixture decides which step functions run, and load fills the words that the cores
        // see in program memory. Both are done while the pair is still held. A null program leaves
        // that core's memory as the init made it.
        dsp_fixture_set(0, m);
        dsp_fixture_set(1, s);
        if (m) m->load(ob_dsp.master.prog);
        if (s) s->load(ob_dsp.slave.prog);
        ob_dsp_reset(0);
    }

    C25State* M() { return &ob_dsp.master; }
    C25State* S() { return &ob_dsp.slave; }
    // These helpers go through the bus functions, not the arrays, so the address maps and side
    // effects are exercised. Tests touch ob_dsp directly where they need to get past a map.
    uint16_t mread(uint16_t a) { return ob_dsp_master_bus.data_read(M(), a); }
    void mwrite(uint16_t a, uint16_t v) { ob_dsp_master_bus.data_write(M(), a, v); }
    uint16_t sread(uint16_t a) { return ob_dsp_slave_bus.data_read(S(), a); }
    void swrite(uint16_t a, uint16_t v) { ob_dsp_slave_bus.data_write(S(), a, v); }
    uint16_t min(int p) { return ob_dsp_master_bus.port_in(M(), p); }
    void mout(int p, uint16_t v) { ob_dsp_master_bus.port_out(M(), p, v); }
    uint16_t sin(int p) { return ob_dsp_slave_bus.port_in(S(), p); }
    void sout(int p, uint16_t v) { ob_dsp_slave_bus.port_out(S(), p, v); }
    void sout_all(std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) sout(0, w);
    }
    // A snapshot from the oldest word on, wrapping at kObFifoWords. It consumes nothing, whereas
    // reading port 0 through sin would remove words and alter the announced count.
    std::vector<uint16_t> fifo() {
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < ob_dsp.fifo_count; i++) v.push_back(ob_dsp.fifo[(ob_dsp.fifo_read + i) % kObFifoWords]);
        return v;
    }
};
TempDir* DspPair::dir;

TEST_F(DspPair, StartUpLoadsTheImageAndCombinesThePointRom) {
    for (C25State* c : {M(), S()}) {
        EXPECT_EQ(c->prog[0], 0x00A0);
        EXPECT_EQ(c->prog[0x0FFF], 0xFFAF);
        EXPECT_EQ(c->pc, 0);
        EXPECT_EQ(c->tim, 0xFFFF);
    }
    // The indices include both sides of the seam: 0x7FFFF is the last word from files 0 to 2, and
    // 0x80000 the first from files 3 to 5.
    for (uint32_t e : {0u, 1u, 0x7FFFFu, 0x80000u, 0x80001u, 0xFFFFFu, 0x12345u, 0x9ABCDu})
        EXPECT_EQ(ob_dsp.point_rom[e], point_word(e)) << std::hex << e;
    EXPECT_TRUE(ob_dsp.held);
    EXPECT_EQ(g_frame_ends, 2);

    CaptureStderr();
    // Five of the six files exist, so one absent name is enough to fail the init, and the message
    // must carry its full path.
    const char* const missing[6] = {"p0", "p1", "p2", "p3", "p4", "nope"};
    ob_dsp_set_rom_files("drava", missing);
    EXPECT_FALSE(ob_dsp_init(dir->path.c_str()));
    EXPECT_NE(GetCapturedStderr().find("[ORVDSP] missing " + (*dir / "nope")), std::string::npos);
    ASSERT_NE(ob_dsp_error(), nullptr);
    ob_dsp_reset(0);  // nothing to release without the files
    EXPECT_TRUE(ob_dsp.held);
}

TEST_F(DspPair, DataMapsOfBothCores) {
    // The cores get different values at the same address, a + 1 and a + 2, so memory shared by
    // mistake would show when the master's is read back.
    for (uint16_t a : {0x0000, 0x0001, 0x0005, 0x0060, 0x007F, 0x0300, 0x03FF}) {
        mwrite(a, (uint16_t)(a + 1));
        swrite(a, (uint16_t)(a + 2));
        EXPECT_EQ(mread(a), a + 1) << std::hex << a;
        EXPECT_EQ(sread(a), a + 2) << std::hex << a;
    }
    // Data addresses 2, 3 and 4 are the timer, its period and the interrupt mask; writes reach the
    // core's registers.
    mwrite(2, 0x1111);
    mwrite(3, 0x2222);
    mwrite(4, 0x0033);
    EXPECT_EQ(M()->tim, 0x1111);
    EXPECT_EQ(M()->prd, 0x2222);
    EXPECT_EQ(M()->imr, 0x0033);
    EXPECT_EQ(mread(3), 0x2222);
    // B0: data (and program 0xFF00 on) while it is data memory; nothing while program.
    swrite(0x0210, 0xBEEF);
    EXPECT_EQ(sread(0x0210), 0xBEEF);
    EXPECT_EQ(S()->prog[0xFF10], 0xBEEF);
    // With cnf set the block leaves the data map: the read gives 0 and the write is dropped.
    // Looking at the array afterwards proves that the old 0xBEEF survived.
    S()->cnf = 1;
    EXPECT_EQ(sread(0x0210), 0);
    swrite(0x0210, 0x1234);
    EXPECT_EQ(S()->data[0x0210], 0xBEEF);
    // DSP RAM is the master's only.
    mwrite(0x8000, 0x0A0A);
    // The master's 0x8000 is word 0 of the RAM for the host, so 0xFFFF is its word 0x7FFF.
    mwrite(0xFFFF, 0x0B0B);
    EXPECT_EQ(ob_dsp_host_ram_read(0), 0x0A0A);
    EXPECT_EQ(ob_dsp_host_ram_read(0x7FFF), 0x0B0B);
    EXPECT_EQ(mread(0xFFFF), 0x0B0B);
    EXPECT_EQ(sread(0x8000), 0);
    swrite(0x8000, 0x9999);
    EXPECT_EQ(ob_dsp_host_ram_read(0), 0x0A0A);
    // Addresses in the gaps between the mapped ranges read as 0.
    for (uint16_t a : {0x0006, 0x005F, 0x0080, 0x01FF, 0x0400, 0x2000, 0x7FFF}) EXPECT_EQ(mread(a), 0) << a;
}

TEST_F(DspPair, TheMasterReadTableAtItsProgramAddresses) {
    const uint16_t want[16] = {0xFE95, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x016A};
    for (int i = 0; i < 16; i++) {
        // The entry is picked by the address of the reading instruction: last_pc 0x8060 gives
        // want[0] and 0x806F gives want[15]. Data addresses run backwards at the same time, so a
        // lookup by address would return the table reversed.
        M()->last_pc = (uint16_t)(0x8060 + i);
        EXPECT_EQ(mread((uint16_t)(0x200F - i)), want[i]) << i;  // the address does not choose
    }
    // Three near misses give 0: a program address just past the table, a data address just past
    // the window, and the slave at the right place in both.
    M()->last_pc = 0x8070;
    EXPECT_EQ(mread(0x2000), 0);
    M()->last_pc = 0x8060;
    EXPECT_EQ(mread(0x2010), 0);
    S()->last_pc = 0x8060;
    EXPECT_EQ(sread(0x2000), 0);
}

TEST_F(DspPair, ProgramMaps) {
    struct Case {
        C25State* c;
        uint16_t a;
        bool readable, writable;
    } cases[] = {
        {M(), 0x0000, true, false}, {M(), 0x0FFF, true, false}, {M(), 0x1000, false, false},
        {M(), 0x8000, true, true},  {M(), 0xBFFF, true, true},  {M(), 0xC000, false, false},
        {S(), 0x8FFF, true, true},  {S(), 0x9000, false, false}, {S(), 0xFF00, false, false},
    };
    for (const Case& k : cases) {
        // The array is seeded directly, past the map. A read of 0 then shows that the map blocks
        // the address, not that the memory was empty.
        k.c->prog[k.a] = 0x4242;
        const C25Bus* b = k.c == M() ? &ob_dsp_master_bus : &ob_dsp_slave_bus;
        EXPECT_EQ(b->prog_read(k.c, k.a), k.readable ? 0x4242 : 0) << std::hex << k.a;
        b->prog_write(k.c, k.a, 0x1717);
        EXPECT_EQ(k.c->prog[k.a], k.writable ? 0x1717 : 0x4242) << std::hex << k.a;
    }
    // With cnf set, 0xFF00 on opens up as the slave's on-chip block, and a write at 0xFF20 also
    // shows in data memory at 0x0220.
    S()->cnf = 1;
    ob_dsp_slave_bus.prog_write(S(), 0xFF20, 0x5151);
    EXPECT_EQ(ob_dsp_slave_bus.prog_read(S(), 0xFF20), 0x5151);
    EXPECT_EQ(S()->data[0x0220], 0x5151);
}

TEST_F(DspPair, MasterPorts) {
    // The pointer takes two writes, high part first: 0x0009 then 0x2345 make 0x92345.
    mout(3, 0x0009);
    mout(3, 0x2345);
    EXPECT_EQ(ob_dsp.prom_ptr, 0x92345u);
    EXPECT_EQ(min(1), 0x8000);  // nothing read yet
    // Port 0 gives the low 16 bits and keeps the top byte for port 1. Port 1 hands that byte out
    // once and then reads 0x8000 again; by the next port 0 read the pointer has moved on by one.
    EXPECT_EQ(min(0), (uint16_t)point_word(0x92345));
    EXPECT_EQ(min(1), point_word(0x92345) >> 16);
    EXPECT_EQ(min(1), 0x8000);
    EXPECT_EQ(min(0), (uint16_t)point_word(0x92346));
    EXPECT_EQ(min(8), 1);
    EXPECT_EQ(min(11), 1);
    EXPECT_EQ(min(2), 0);
    EXPECT_EQ(min(5), 0);

    // Only bit 0 going from 0 to 1 marks the list done. Writing 3 after 1 leaves that bit high, so
    // the flag cleared by hand stays clear.
    mout(8, 1);
    EXPECT_TRUE(ob_dsp.list_done);
    ob_dsp.list_done = false;
    mout(8, 3);  // no edge
    EXPECT_FALSE(ob_dsp.list_done);

    // Port 12 collects, a rising edge on port 11 emits 13 words with bit 15.
    const uint16_t q[13] = {0x8123, 1, 2, 3, 0xFFFF, 5, 6, 7, 8, 0x8000, 10, 11, 12};
    mout(11, 0);
    for (uint16_t w : q) mout(12, w);
    mout(11, 1);
    ASSERT_EQ(g_quads.size(), 1u);
    EXPECT_EQ(g_quads[0].attr, 0x8123);
    // Word 0 is the attribute and then come x, y, z per vertex, as signed values: word 4 is x[1],
    // where 0xFFFF is -1, and word 9 is z[2], where 0x8000 is -32768.
    EXPECT_EQ(g_quads[0].x[1], -1);
    EXPECT_EQ(g_quads[0].z[2], -32768);
    EXPECT_EQ(g_quads[0].z[3], 12);
    EXPECT_EQ(ob_dsp.master_out_count, 0u);
    mout(11, 0);
    for (int i = 0; i < 12; i++) mout(12, q[i]);  // 12 words: dropped
    mout(11, 1);
    mout(11, 0);
    for (uint16_t w : q) mout(12, (uint16_t)(w & 0x7FFF));  // no bit 15: dropped
    mout(11, 1);
    EXPECT_EQ(g_quads.size(), 1u);
}

TEST_F(DspPair, SlavePortsAnnounceOneAtATime) {
    for (uint16_t w : {0x11, 0x22, 0x33}) ob_idc_put(w);
    // Each read of port 2 announces one more word until all three are announced, then repeats 3.
    // Taking a word from port 0 lowers the announced count too, from 3 to 2.
    EXPECT_EQ(sin(2), 1);
    EXPECT_EQ(sin(2), 2);
    EXPECT_EQ(sin(2), 3);
    EXPECT_EQ(sin(2), 3);
    EXPECT_EQ(sin(0), 0x11);
    EXPECT_EQ(ob_dsp.announced, 2u);
    EXPECT_EQ(sin(15), 1);
    EXPECT_EQ(sin(3), 0);
    EXPECT_EQ(sin(0), 0x22);
    EXPECT_EQ(sin(0), 0x33);
    EXPECT_EQ(sin(0), 0);  // empty
    EXPECT_EQ(ob_dsp.fifo_count, 0u);
}

TEST_F(DspPair, SimpleListPutsEntriesAndClearsTheHead) {
    const uint16_t list[] = {3, 0xA, 0xB, 0xC, 0xFFFF};
    for (int i = 0; i < 5; i++) ob_dsp.dsp_ram[0x100 + i] = list[i];
    // Bit 15 of the start address is clear, which selects the simple form: each entry is a length
    // and its words, copied as they stand, until 0xFFFF ends the list.
    mout(2, 0x0100);
    EXPECT_EQ(fifo(), (std::vector<uint16_t>{3, 0xA, 0xB, 0xC}));
    EXPECT_EQ(ob_dsp.head, 0);
    EXPECT_TRUE(ob_dsp.fifo_written);
}

TEST_F(DspPair, ExtendedListWaitsAtASelfLinkAndANewLinkContinues) {
    uint16_t* R = ob_dsp.dsp_ram;
    // Object 5: packet list at 0x40 -> packets at 0x50 (3 words), 0x60 (2 words: skipped).
    ob_dsp.point_rom[5] = 0xF00040;  // the index is masked to 20 bits
    ob_dsp.point_rom[0x40] = 0x50;
    ob_dsp.point_rom[0x41] = 0x60;
    ob_dsp.point_rom[0x42] = 0xFFFFFF;
    ob_dsp.point_rom[0x50] = 0xAB0003;
    ob_dsp.point_rom[0x51] = 0x12ABCD;
    ob_dsp.point_rom[0x52] = 0x000002;
    ob_dsp.point_rom[0x53] = 0x000003;
    ob_dsp.point_rom[0x60] = 2;
    const uint16_t list[] = {2, 0x77, 0x88,  // data packet
                             5, 1, 0x99,    // object 5, one parameter
                             0xFFFF, 0x8106};
    for (int i = 0; i < 8; i++) R[0x100 + i] = list[i];
    mout(2, 0x8100);
    const std::vector<uint16_t> first = {3, 0x77, 0x88, 0, 2, 0x99, 0, 4, 0xABCD, 2, 3};
    EXPECT_EQ(fifo(), first);
    // The terminator at 0x106 links to itself, so the walk parks there and head keeps its address
    // instead of going to 0.
    EXPECT_EQ(ob_dsp.head, 0x8106);
    // A producer appends: object 5 again at 0x200, then a terminator that waits.
    const uint16_t more[] = {5, 0, 0xFFFF, 0x8202};
    // The new entries go straight into the array, which triggers nothing. They must be complete
    // before the link word at 0x107 is written, since that write resumes the walk at once.
    for (int i = 0; i < 4; i++) R[0x200 + i] = more[i];
    ob_dsp_host_ram_write(0x107, 0x8200, 0xFFFF);
    std::vector<uint16_t> want = first;
    for (uint16_t w : {0, 1, 0, 4, 0xABCD, 2, 3}) want.push_back(w);
    EXPECT_EQ(fifo(), want);
    EXPECT_EQ(ob_dsp.head, 0x8202);
    // The master's own write of the next link word continues it too.
    R[0x300] = 0xFFFF;
    R[0x301] = 0x8300;
    // The link word of the terminator at 0x202 is 0x203, or 0x8203 for the master. The new target
    // holds only a self-linked terminator, so head moves but the FIFO gains nothing.
    mwrite(0x8000 + 0x203, 0x8300);
    EXPECT_EQ(ob_dsp.head, 0x8300);
    EXPECT_EQ(fifo().size(), want.size());
}

TEST_F(DspPair, FifoOverflowAndRunawayWalks) {
    for (uint32_t i = 0; i < 0xBFFF; i++) ob_idc_put((uint16_t)i);
    EXPECT_EQ(ob_dsp_error(), nullptr);
    ob_idc_put(1);  // the 49152nd
    ASSERT_NE(ob_dsp_error(), nullptr);
    EXPECT_STREQ(ob_dsp_error(), "IDC overflow");
    // Once full, the FIFO takes no more: the count stays at 0xC000.
    ob_idc_put(2);
    EXPECT_EQ(ob_dsp.fifo_count, 0xC000u);

    // Emptying the text clears the error, and the FIFO count is zeroed, so the runaway check
    // starts from nothing.
    ob_dsp.error[0] = 0;
    ob_dsp.fifo_count = 0;
    // Two terminators linked to each other: the walk never ends and never puts.
    const uint16_t loop[] = {0xFFFF, 0x8102, 0xFFFF, 0x8100};
    for (int i = 0; i < 4; i++) ob_dsp.dsp_ram[0x100 + i] = loop[i];
    mout(2, 0x8100);
    EXPECT_STREQ(ob_dsp_error(), "IDC transfer runaway at 8100");
    EXPECT_EQ(ob_dsp.fifo_count, 0u);
}

TEST_F(DspPair, OutputPackets) {
    // A direct quad.
    sout_all({13, 0x8042, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(g_quads.size(), 1u);
    EXPECT_EQ(g_quads[0].attr, 0x8042);
    EXPECT_EQ(g_quads[0].y[3], 11);
    EXPECT_EQ(ob_dsp.slave_out_count, 0u);
    // A finished record leaves its buffer filled with 0xFFFF again, from the length word to the
    // last.
    EXPECT_EQ(ob_dsp.slave_out[0], 0xFFFF);
    EXPECT_EQ(ob_dsp.slave_out[13], 0xFFFF);
    // Records of object 2 from point-RAM byte 12: the second is the last.
    const uint8_t recs[12] = {0x02, 0x34, 0, 1, 2, 3, 0x83, 0x56, 3, 3, 0, 1};
    ob_dsp_host_ctrl_write(0, 0xFFFF);
    // Twelve filler bytes advance the write pointer from 0 to byte 12.
    for (int i = 0; i < 12; i++) ob_dsp_host_point_write(0, 0xFFFF);
    for (uint8_t b : recs) ob_dsp_host_point_write(b, 0x00FF);
    g_quads.clear();
    sout_all({13, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42});
    ASSERT_EQ(g_quads.size(), 2u);
    EXPECT_EQ(g_quads[0].attr, 0x0234);
    EXPECT_EQ(g_quads[0].x[0], 10);
    EXPECT_EQ(g_quads[0].z[3], 42);
    EXPECT_EQ(g_quads[1].attr, 0x0356);
    // The second record lists vertices 3, 3, 0, 1, so its x[0] is 40 from vertex 3 and its y[2] is
    // 11 from vertex 0.
    EXPECT_EQ(g_quads[1].x[0], 40);
    EXPECT_EQ(g_quads[1].y[2], 11);
    // Without a sink the records are counted.
    ob_dsp_set_sinks(nullptr, nullptr);
    const uint64_t before = ob_dsp.polygons;
    sout_all({13, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ob_dsp.polygons, before + 2);
    // A zero length, then the 4097th word.
    sout(0, 0);
    EXPECT_STREQ(ob_dsp_error(), "slave output record of length 0");
    ob_dsp.error[0] = 0;
    // A length of 0xFFFF can never be completed. With 4095 more words the buffer holds 4096 and is
    // still accepted; the next word reports the overflow and becomes the first word of a new
    // record.
    sout(0, 0xFFFF);
    for (int i = 0; i < 4095; i++) sout(0, 1);
    EXPECT_EQ(ob_dsp_error(), nullptr);
    sout(0, 7);
    EXPECT_STREQ(ob_dsp_error(), "slave output overflow (FFFF)");
    EXPECT_EQ(ob_dsp.slave_out_count, 1u);
    EXPECT_EQ(ob_dsp.slave_out[0], 7);
}

TEST_F(DspPair, WideMarginPatchesOneStore) {
    ob_dsp_set_wide_margin(48);
    // The margin is added only to the store made by the instruction at 0x85BF: 0x0100 plus 48 is
    // 0x0130. The same store from 0x85BE goes through unchanged.
    M()->last_pc = 0x85BF;
    mwrite(0x8415, 0x0100);
    EXPECT_EQ(ob_dsp.dsp_ram[0x415], 0x0130);
    M()->last_pc = 0x85BE;
    mwrite(0x8415, 0x0100);
    EXPECT_EQ(ob_dsp.dsp_ram[0x415], 0x0100);
    // Margins are clamped, not masked: too large gives 0x3000, negative gives 0.
    ob_dsp_set_wide_margin(0x9000);
    EXPECT_EQ(ob_dsp.wide_margin, 0x3000u);
    ob_dsp_set_wide_margin(-4);
    EXPECT_EQ(ob_dsp.wide_margin, 0u);
    ob_dsp_set_wide_columns(-3);
    EXPECT_EQ(ob_dsp_wide_columns(), 0);
}

TEST_F(DspPair, HostWindows) {
    ob_dsp_host_point_write(0x1234, 0xFF00);  // high lane only: nothing
    EXPECT_EQ(ob_dsp.point_ptr, 0u);
    EXPECT_EQ(ob_dsp.point_ram[0], 0);
    ob_dsp_host_point_write(0x1234, 0x00FF);
    EXPECT_EQ(ob_dsp.point_ptr, 1u);
    EXPECT_EQ(ob_dsp.point_ram[0], 0x34);
    EXPECT_EQ(ob_dsp_host_point_read(), 0);
    EXPECT_EQ(ob_dsp.point_ptr, 1u);  // reads do not advance
    ob_dsp_host_ctrl_write(0x8000, 0x8000);
    EXPECT_EQ(ob_dsp.point_ptr, 0u);
    EXPECT_EQ(ob_dsp_host_point_read(), 0x34);
    // The pointer wraps after the last byte, 0x1FFFF, back to 0.
    ob_dsp.point_ptr = 0x1FFFF;
    ob_dsp_host_point_write(0x56, 0xFFFF);
    EXPECT_EQ(ob_dsp.point_ptr, 0u);

    // Address 0x405 and address 5 reach the same word. Control value 0x0020 switches to another
    // bank, so the word reads 0 there, and returning to bank 0 shows 0xABCD untouched.
    ob_dsp_host_window_write(0x405, 0xABCD, 0xFFFF);  // bank 0, word 5
    ob_dsp_host_ctrl_write(0x0020, 0xFFFF);
    EXPECT_EQ(ob_dsp_host_window_read(5), 0);
    ob_dsp_host_window_write(5, 0x1111, 0xFF00);  // needs the low lane
    EXPECT_EQ(ob_dsp_host_window_read(5), 0);
    ob_dsp_host_window_write(5, 0x2222, 0x00FF);
    EXPECT_EQ(ob_dsp_host_window_read(5), 0x2222);
    ob_dsp_host_ctrl_write(0, 0xFFFF);
    EXPECT_EQ(ob_dsp_host_window_read(5), 0xABCD);

    // The host address wraps at 0x8000 words, so 0x8003 is word 3, and the mask lets only the high
    // byte through.
    ob_dsp_host_ram_write(0x8003, 0x12FF, 0xFF00);
    EXPECT_EQ(ob_dsp_host_ram_read(3), 0x1200);
}

// ---- Run control ----

C25KitProgram program(std::vector<C25KitInsn> l) {
    C25KitProgram p;
    p.build(l.data(), l.size());
    return p;
}
const C25KitInsn kSpin[] = {{0, c25op::kB, 0, 2, c25fx::b}};  // B 0: never an idle check

TEST_F(DspPair, HoldReleaseAndSlaveRestart) {
    static const C25KitProgram spin = program({std::begin(kSpin), std::end(kSpin)});
    // Run is not used here because it would release the pair, and the first check needs it still
    // held.
    dsp_fixture_set(0, &spin);
    dsp_fixture_set(1, &spin);
    spin.load(M()->prog);
    spin.load(S()->prog);
    EXPECT_TRUE(ob_dsp_run(1000));  // held: nothing runs
    EXPECT_EQ(M()->steps, 0u);
    ob_dsp_reset(0);
    EXPECT_FALSE(ob_dsp.held);
    EXPECT_TRUE(ob_dsp_run(300));
    EXPECT_EQ(M()->steps, 300u);
    // The slave takes four steps for each one of the master: 300 * 4 = 1200.
    EXPECT_EQ(S()->steps, 1200u);

    g_frame_ends = 0;
    ob_dsp.head = 0x8100;
    ob_dsp.list_done = true;
    // A restart reports the frame end, raises the master's INT0, drops the waiting list and starts
    // the slave's step count from 0, after adding its 1200 steps to the running total.
    ob_dsp_slave_restart();
    EXPECT_EQ(g_frame_ends, 1);
    EXPECT_EQ(M()->ifr & 1, 1);
    EXPECT_EQ(ob_dsp.head, 0);
    EXPECT_EQ(S()->steps, 0u);
    EXPECT_EQ(ob_dsp.cycle_total[1], 1200u);
    ob_dsp.head = 0x8100;
    ob_dsp_slave_restart();  // once per hold
    EXPECT_EQ(ob_dsp.head, 0x8100);
    // Holding the pair again allows another restart; the second call above was ignored, as the
    // untouched head shows.
    ob_dsp_reset(1);
    EXPECT_EQ(g_frame_ends, 3);
    EXPECT_EQ(ob_dsp.head, 0);
    ob_dsp_slave_restart();
    EXPECT_EQ(g_frame_ends, 4);
}

TEST_F(DspPair, AStepFaultStopsThePairWithTheCoreText) {
    static const C25KitProgram bad = program({{0, c25op::misc(0x0A), 0, 1, c25fx::misc}});
    // Both cores get the bad program, yet the master's text is reported, as it steps first. The
    // fault names the next address, 0001, and the instruction at 0000.
    Run(&bad, &bad);
    EXPECT_FALSE(ob_dsp_run(10));
    EXPECT_STREQ(ob_dsp_error(), "master DSP at 0001: CE 000A at 0000");
    // The slave's set lacks SPM (8): it stops with its own text.
    static const C25KitProgram spm = program({{0, c25op::misc(8), 0, 1, c25fx::misc}});
    // The new init drops the first fault and holds the pair again. The master then spins on a
    // legal branch, so the error can only come from the slave.
    ASSERT_TRUE(ob_dsp_init(dir->path.c_str()));
    static const C25KitProgram spin = program({std::begin(kSpin), std::end(kSpin)});
    Run(&spin, &spm);
    EXPECT_FALSE(ob_dsp_run(10));
    EXPECT_STREQ(ob_dsp_error(), "slave DSP at 0001: CE 0008 at 0000");
}

TEST_F(DspPair, FrameEndRestartsTheSlaveAndRaisesTheMastersInt0) {
    // The slave polls port 2: LAC after IN, B back.
    static const C25KitProgram poll = program({
        {0, c25op::in(0x60, 2), 0, 1, c25fx::in},
        {1, c25op::kB, 0, 2, c25fx::b},
    });
    static const C25KitProgram spin = program({std::begin(kSpin), std::end(kSpin)});
    Run(&spin, &poll);
    g_frame_ends = 0;
    // Sets up a frame end: the list is done and the one word in the FIFO is already announced, so
    // the slave's first read of port 2 finds nothing new.
    ob_dsp.head = 0x8100;
    ob_dsp.list_done = true;
    ob_idc_put(1);
    ob_dsp.announced = 1;  // nothing new to announce
    EXPECT_TRUE(ob_dsp_run(1));
    EXPECT_EQ(g_frame_ends, 1);
    EXPECT_EQ(M()->ifr & 1, 1);
    EXPECT_EQ(ob_dsp.head, 0);
    EXPECT_FALSE(ob_dsp.frame_end);
    EXPECT_EQ(ob_dsp.frames, 1u);
    EXPECT_EQ(ob_dsp.cycle_total[1], 1u);  // restarted right after its frame-ending read
    // One master step gives the slave four. The first is the read that ends the frame and goes to
    // the total; the remaining three, IN, B and IN, count from the restart.
    EXPECT_EQ(S()->steps, 3u);
}

// ---- Idle-loop fast-forward: each fixture runs with and without it, same result ----

int g_loop_runs;
// Stands in for LAC in the loops below and counts real executions. Skipped passes do not reach it,
// which is how a test tells skipping from stepping.
bool counted_lac(C25State* c, int32_t n) {
    g_loop_runs++;
    return c25fx::lac(c, n);
}

// What a run leaves behind. The timer, latch, address and step count must agree with and without
// skipping; runs is expected to differ when a skip happens.
struct Outcome {
    uint16_t tim, pc;
    int32_t latch;
    uint64_t steps;
    int runs;
    uint8_t fails;
};

class DspIdle : public DspPair {
protected:
    Outcome RunFixture(const C25KitProgram* m, bool fast, void (*prep)(C25State*), int32_t n) {
        // The variable must be set before the init to count for this run, and it is removed
        // afterwards so later runs are not affected.
        if (fast) unsetenv("ORVDSP_NOFF");
        else setenv("ORVDSP_NOFF", "1", 1);
        EXPECT_TRUE(ob_dsp_init(dir->path.c_str()));
        static const C25KitProgram spin = program({std::begin(kSpin), std::end(kSpin)});
        Run(m, &spin);
        // Registers are prepared after the release, so they are as the case wants them when the
        // first instruction runs.
        prep(M());
        g_loop_runs = 0;
        EXPECT_TRUE(ob_dsp_run(n));
        unsetenv("ORVDSP_NOFF");
        return Outcome{M()->tim, M()->pc, M()->tint_latch, M()->steps, g_loop_runs, ob_dsp.idle_fail[0][0]};
    }
};

TEST_F(DspIdle, EachTimerCaseSkipsWhatSteppingWouldDo) {
    // 0: LAC 0x60; 1: B 0 (two steps; a timer-reading loop: 0: LAC 2; 1: LACK 0; 2: B 0).
    static const C25KitProgram poll = program({
        {0, c25op::lac(0x60), 0, 1, counted_lac},
        {1, c25op::kB, 0, 2, c25fx::b},
        {24, c25op::kB, 24, 2, c25fx::b},  // the timer interrupt's vector
    });
    static const C25KitProgram timer = program({
        {0, c25op::lac(2), 0, 1, counted_lac},
        {1, c25op::lack(0), 0, 1, c25fx::lack},
        {2, c25op::kB, 0, 2, c25fx::b},
    });
    struct Case {
        const char* name;
        const C25KitProgram* p;
        void (*prep)(C25State*);
        int32_t n;
        bool skips;
    } cases[] = {
        {"INTM set across the wrap", &poll, [](C25State* c) { c->intm = 1, c->tim = 10, c->prd = 100, c->imr = 8; }, 150, true},
        {"TINT enabled stops short", &poll, [](C25State* c) { c->intm = 0, c->tim = 60, c->prd = 100, c->imr = 8; }, 150, true},
        {"TINT disabled", &poll, [](C25State* c) { c->intm = 0, c->tim = 10, c->prd = 50, c->imr = 0; }, 150, true},
        {"latch set: no skip", &poll, [](C25State* c) { c->intm = 0, c->tint_latch = 1, c->imr = 0; }, 150, false},
        {"timer read, period of the loop", &timer, [](C25State* c) { c->intm = 1, c->prd = 2, c->tim = 2, c->imr = 0; }, 150, true},
    };
    for (const Case& k : cases) {
        const Outcome slow = RunFixture(k.p, false, k.prep, k.n);
        const Outcome fast = RunFixture(k.p, true, k.prep, k.n);
        EXPECT_EQ(fast.tim, slow.tim) << k.name;
        EXPECT_EQ(fast.latch, slow.latch) << k.name;
        EXPECT_EQ(fast.pc, slow.pc) << k.name;
        EXPECT_EQ(fast.steps, slow.steps) << k.name;
        // Stepping the first case runs LAC 150 / 2 = 75 times, so fewer than 18 runs are allowed
        // when skipping.
        if (k.skips) EXPECT_LT(fast.runs, slow.runs / 4) << k.name;
        else EXPECT_EQ(fast.runs, slow.runs) << k.name;
    }
    // The INTM case lands on the exact wrap: 150 ticks from 10 with period 101.
    const Outcome o = RunFixture(&poll, true, [](C25State* c) { c->intm = 1, c->tim = 10, c->prd = 100, c->imr = 8; }, 150);
    // The timer needs 11 ticks to go from 10 to the reload at 100. That leaves 139, and 139 % 101
    // is 38, so it ends at 62.
    EXPECT_EQ(o.tim, 100 - (150 - 11) % 101);
    EXPECT_EQ(o.latch, 1);
    // Stopping short: the interrupt comes at the same instruction as when stepping.
    const Outcome s = RunFixture(&poll, true, [](C25State* c) { c->intm = 0, c->tim = 60, c->prd = 100, c->imr = 8; }, 150);
    EXPECT_EQ(s.steps, 150u);
}

TEST_F(DspIdle, ALoopThatFailsSixteenTimesIsNoLongerProbed) {
    // 0: LAC 0x60; 1: SACL 0x61 (a changing write: a side effect); 2: ADDK 1... B 0.
    static const C25KitProgram busy = program({
        {0, c25op::lac(0x60), 0, 1, counted_lac},
        {1, c25op::addk(1), 0, 1, c25fx::addk},
        {2, c25op::sacl(0x60), 0, 1, c25fx::sacl},
        {3, c25op::kB, 0, 2, c25fx::b},
    });
    // INTM is set to keep interrupts from leaving the loop. 400 steps at four per pass make 100
    // passes, all executed, and each adds 1 to 0x60; the fail count stops at 16 although the loop
    // goes on.
    const Outcome o = RunFixture(&busy, true, [](C25State* c) { c->intm = 1; }, 400);
    EXPECT_EQ(o.fails, 16);
    EXPECT_EQ(o.runs, 100);
    EXPECT_EQ(o.steps, 400u);
    EXPECT_EQ(M()->data[0x60], 100);
}

}  // namespace
