// The 3D command processor and the render list: word streams through the board bus and
// what they leave in the processor state, the render list and the interrupt lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "boards/mips/mb_padra.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_rlist.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

class MbPadra : public MbBoardFixture {
protected:
    void SetUp() override {
        MbBoardFixture::SetUp();
        mb_padra_reset_for_test();
        mb_rlist_reset_for_test();
        for (int l = 0; l < MB_IRQ_LINES; l++) mb_irq_set_line(l, 0);
    }
    void fifo(const std::vector<uint16_t>& words) {
        for (uint16_t w : words) mb_board_write(0x2000000, 2, w);
    }
    const MbPadraState& st() { return mb_padra_state(); }
    const MbRenderList& list() { return mb_rlist_filling(); }
    // A command packet: header, code, parameters k + 1 (k = 0, 1, ...).
    void command(uint16_t header, uint16_t code, int params) {
        std::vector<uint16_t> w = {header, code};
        for (int k = 0; k < params; k++) w.push_back((uint16_t)(k + 1));
        fifo(w);
    }
    static int32_t pair_of(int k) { return (int32_t)((uint32_t)(k + 1) << 16 | (uint32_t)(k + 2)); }
    static uint16_t bits_mexp(float f, uint16_t* exponent) {
        // m * 2^(e - 46) with |m| in 0x4000..0x7FFF.
        int e2;
        float fr = std::frexp(f, &e2);  // f = fr * 2^e2, 0.5 <= |fr| < 1
        *exponent = (uint16_t)(e2 - 15 + 46);
        return (uint16_t)(int16_t)std::lround(fr * 32768.0f);
    }
};

TEST_F(MbPadra, PolygonCommandsAndTheirHeaders) {
    struct Case {
        uint16_t header, code;
        int params, entries, nverts, first_vertex;
    } cases[] = {
        {0x4F38, 0, 55, 1, 4, 15},  // 56 data words: a quad whatever the code says
        {0x4F2C, 0, 43, 1, 3, 13},
        {0x4F36, 2, 53, 1, 4, 13},
        {0x4F30, 10, 47, 1, 4, 7},
        {0x4F30, 0, 47, 0, 0, 0},   // length of code 10, code 0: dropped
        {0x4F2D, 0, 44, 0, 0, 0},
        {0x4F38, 0x0105, 55, 0, 0, 0},  // unknown code runs under 0x4F38 and does nothing
        {0x4F06, 0x0105, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        mb_rlist_reset_for_test();
        command(c.header, c.code, c.params);
        EXPECT_EQ(st().count, 0);
        ASSERT_EQ(list().count, c.entries);
        if (!c.entries) continue;
        const MbRenderEntry& e = list().entries[0];
        EXPECT_EQ(e.kind, MB_ENTRY_POLY);
        EXPECT_EQ(e.poly_word, 1);
        EXPECT_EQ(e.poly_flags, pair_of(1));
        EXPECT_EQ(e.poly_colour, pair_of(3));
        EXPECT_EQ(e.poly_depth, c.code == 2 ? 0 : pair_of(5));
        EXPECT_EQ(e.nverts, c.nverts);
        int s = c.first_vertex, t = s + 4 * c.nverts;
        for (int i = 0; i < c.nverts; i++) {
            EXPECT_EQ(e.uv_u[i], pair_of(s + 4 * i));
            EXPECT_EQ(e.uv_v[i], pair_of(s + 4 * i + 2));
            EXPECT_EQ(e.pos_x[i], pair_of(t + 6 * i));
            EXPECT_EQ(e.pos_z[i], pair_of(t + 6 * i + 4));
        }
        EXPECT_EQ(t + 6 * c.nverts, c.params);  // the last vertex ends the parameters
        if (c.code == 0) {
            EXPECT_EQ(e.vshade[c.nverts - 1], pair_of(7 + 2 * (c.nverts - 1)));
            EXPECT_EQ(e.vshade[3], c.nverts == 4 ? pair_of(13) : 0);
        }
        if (c.code == 2) {
            EXPECT_EQ(e.vshade[3], pair_of(11));
        }
        if (c.code == 10) {
            EXPECT_EQ(e.vshade[0], 0);
        }
    }
}

TEST_F(MbPadra, RegistersEndOfListAndUnknowns) {
    fifo({0x4101, 0x0123, 0x4401, 0x4000, 0x4402, 0x7777, 0x1111, 0x4501, 0x2000, 0x4701, 0xFFF0});
    EXPECT_EQ(st().reg[1], 0x0123);
    EXPECT_EQ(st().reg[4], 0x4000);  // the two-word load was consumed, not taken
    EXPECT_EQ(st().reg[5], 0x2000);
    EXPECT_EQ(st().reg[7], 0xFFF0);
    EXPECT_EQ(st().count, 0);

    fifo({0xE000});
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVI), 1);
    fifo({0xE001, 0});  // one data word: not an end of list that moves the line
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVI), 1);
    fifo({0xC000});
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVI), 0);

    fifo({0x4901, 5});          // select 9: counted
    fifo({0x0061, 0});          // operation 0x60: counted
    fifo({0x0049, 0, 1, 2, 3, 4, 5, 6, 7, 8});  // matrix load of the wrong length: nothing
    fifo({0x4001, 5, 0x4601, 5});               // selects 0 and 6: nothing counted
    EXPECT_EQ(mb_padra_unknown_commands(), 2u);

    fifo({0x4F02, 1, 1});  // command 1 raises the Padra line from bit 0
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_PADRA), 1);
    fifo({0x4F02, 1, 2});
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_PADRA), 0);

    fifo({0x4101, 0x0001, 0x4102});
    mb_board_write(0x1000060, 4, 0);  // FIFO reset drops the half packet
    fifo({0x4201, 0x0042});
    EXPECT_EQ(st().reg[1], 1);
    EXPECT_EQ(st().reg[2], 0x42);
}

TEST_F(MbPadra, MatrixAndVectorOperations) {
    // Matrix 1 = rows (1 2 3)(4 5 6)(7 8 9) / 16 in 1.14; matrix 2 = identity.
    std::vector<uint16_t> load = {0x004A, 1};
    for (int k = 1; k <= 9; k++) load.push_back((uint16_t)(k * 0x400));
    fifo(load);
    fifo({0x004A, 2, 0x4000, 0, 0, 0, 0x4000, 0, 0, 0, 0x4000});
    EXPECT_EQ(st().matrix[1][5], 6 * 0x400);

    fifo({0x0104, 3, 2, 0, 0});  // identity B: D = A transposed
    fifo({0x0504, 4, 2, 0, 0});  // and with the transpose bit, A itself
    int16_t eye[9] = {0x4000, 0, 0, 0, 0x4000, 0, 0, 0, 0x4000};
    EXPECT_EQ(memcmp(st().matrix[3], eye, sizeof eye), 0);
    fifo({0x0104, 5, 1, 0, 0});
    EXPECT_EQ(st().matrix[5][1], st().matrix[1][3]);
    fifo({0x0504, 6, 1, 0, 0});
    EXPECT_EQ(memcmp(st().matrix[6], st().matrix[1], 18), 0);

    // 0x20: D = X * A; with X = identity the result is A.
    std::vector<uint16_t> mul = {0x002C, 7, 1, 0};
    for (int16_t v : eye) mul.push_back((uint16_t)v);
    fifo(mul);
    EXPECT_EQ(memcmp(st().matrix[7], st().matrix[1], 18), 0);

    // Vector loads: 24-bit sign extension; index 0x8000 is the shared vector; others
    // above 255 are lost.
    fifo({0x0057, 10, 0x00FF, 0xFFFF, 0x0001, 0x0000, 0x0080, 0x0000});
    EXPECT_EQ(st().vector[10][0], -1);
    EXPECT_EQ(st().vector[10][1], 0x10000);
    EXPECT_EQ(st().vector[10][2], -0x800000);
    fifo({0x0057, 0x8000, 0, 100, 0, 200, 0, 300});
    fifo({0x0057, 300, 0, 7, 0, 7, 0, 7});
    fifo({0x0057, 0x8001, 0, 9, 0, 9, 0, 9});
    EXPECT_EQ(st().shared_vector[2], 300);
    fifo({0x0014, 11, 2, 0xFFFF, 0x8000});  // identity times the shared vector
    EXPECT_EQ(st().vector[11][0], 100);
    EXPECT_EQ(st().vector[11][2], 300);
    fifo({0x0014, 12, 2, 0xFFFF, 300});     // scratch reads as zero
    EXPECT_EQ(st().vector[12][0], 0);
    fifo({0x0014, 13, 2, 0xFFFF, 0x8001});
    EXPECT_EQ(st().vector[13][1], 0);

    // Translation added, subtracted under bit 12; destination may be the source.
    fifo({0x0014, 11, 2, 11, 11});
    EXPECT_EQ(st().vector[11][1], 400);
    fifo({0x1014, 11, 2, 0x8000, 11});
    EXPECT_EQ(st().vector[11][1], 200);

    // 0x30: immediate 32-bit values through the transposed matrix 1; sums wrap.
    fifo({0x0439, 14, 1, 0xFFFF, 0, 0x4000, 0, 0, 0, 0});
    EXPECT_EQ(st().vector[14][0], 0x400);  // row 0 of A = column 0 of A'
    EXPECT_EQ(st().vector[14][1], 0x800);
    EXPECT_EQ(st().vector[14][2], 0xC00);
    fifo({0x0039, 15, 1, 10, 0x7FFF, 0xFFFF, 0x7FFF, 0xFFFF, 0x7FFF, 0xFFFF});
    int64_t s = (int64_t)0x7FFFFFFF * (0x400 + 0x800 + 0xC00);
    EXPECT_EQ(st().vector[15][0], (int32_t)((uint32_t)(uint64_t)(s >> 14) + (uint32_t)-1));
    fifo({0x0054, 16, 0x7FFF, 0, 0});       // matrix products wrap without fault
    fifo({0x002C, 16, 1, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(st().count, 0);
}

TEST_F(MbPadra, ModelEntries) {
    fifo({0x4101, 0x000B, 0x4201, 0x0010, 0x4301, 0x0020, 0x4401, 0x2000, 0x4501, 0x1000});
    fifo({0x4701, 5, 0x4801, 0xFFFE});
    fifo({0x004A, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    fifo({0x0057, 9, 0, 1, 0, 2, 0, 3, 0x0057, 0x8000, 0, 4, 0, 5, 0, 6});
    fifo({0x8000 | 0x2000 | 0x0200 | 0x0080 | 0x0040 | 4, 7, 8, 4, 9});
    fifo({0x8003, 12, 4, 9});
    fifo({0x8003, 0, 4, 9});  // model 0: the Padra line, no entry
    ASSERT_EQ(list().count, 2);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_PADRA), 1);
    const MbRenderEntry& a = list().entries[0];
    EXPECT_EQ(a.kind, MB_ENTRY_MODEL);
    EXPECT_EQ(a.model, 7);
    EXPECT_EQ(a.model2, 8);
    EXPECT_FLOAT_EQ(a.scale, 0.5f);
    EXPECT_EQ(a.transpose, 1);
    EXPECT_EQ(a.flag13, 1);
    EXPECT_EQ(a.morph, 0x1000);
    EXPECT_EQ(a.tex_offset, 0x00200010);
    EXPECT_EQ(a.prio, 0x0B);
    EXPECT_EQ(a.light_scale, 5);
    EXPECT_EQ(a.light_bias, -2);
    EXPECT_EQ(a.matrix[8], 9);
    EXPECT_EQ(a.vector[2], 3);
    EXPECT_EQ(a.shared_vector[0], 4);
    const MbRenderEntry& b = list().entries[1];
    EXPECT_EQ(b.model2, 0);
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.tex_offset, 0);
    EXPECT_EQ(b.transpose, 0);
    EXPECT_EQ(b.matrix[0], 1);
}

TEST_F(MbPadra, ClipParametersAndOffsets) {
    struct Mexp {
        uint32_t pair;
        uint32_t bits;
    } formats[] = {
        {0x00004000, 0x2F800000},  // 2^-32
        {0x002E0001, 0x3F800000},  // 1 * 2^0
        {0x0000C000, 0xAF800000},  // -0x4000
        {0x00FF0000, 0x00000000},  // zero whatever the exponent
        {0x002E8000, 0xC7000000},  // -32768
    };
    for (const Mexp& f : formats) {
        float v = mb_padra_float_from_mexp(f.pair);
        uint32_t bits;
        memcpy(&bits, &v, 4);
        EXPECT_EQ(bits, f.bits) << std::hex << f.pair;
    }

    // One command 200 with one non-zero float at the given slot of its set.
    auto set = [&](float value_at, int slot) {
        std::vector<uint16_t> w = {0x4F12, 200, 0};
        for (int k = 0; k < 8; k++) {
            uint16_t e = 0, m = 0;
            if (k == slot) m = bits_mexp(value_at, &e);
            w.push_back(e);
            w.push_back(m);
        }
        fifo(w);
    };
    set(1.0f, 2);     // P2
    set(0.75f, 2);    // P10
    EXPECT_EQ(st().vp_y, 0);  // only every third command projects
    set(320.0f, 7);   // P23
    EXPECT_FLOAT_EQ(st().clip[10], 0.75f);
    EXPECT_EQ(st().vp_y, 240);
    EXPECT_EQ(st().vp_x, 320);
    command(0x4F2C, 0, 43);
    EXPECT_EQ(list().entries[0].vp_x, 320);
    EXPECT_FLOAT_EQ(list().entries[0].focal, 320.0f);

    // P10 zero: the projection words stay.
    set(1.0f, 2);
    set(0.0f, 2);
    set(100.0f, 7);
    EXPECT_EQ(st().vp_y, 240);
    // A NaN focal length converts to 0 rather than to whatever the cast makes of it.
    set(1.0f, 2);
    set(0.75f, 2);
    fifo({0x4F12, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 160, 0x6000});
    EXPECT_TRUE(std::isnan(st().clip[23]));
    EXPECT_EQ(st().vp_y, 0);

    // Command 70: two signed 12-bit numbers, y negated.
    fifo({0x4F0E, 70, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x0FFB, 0, 0, 0, 0});
    EXPECT_EQ(st().offset_x, -5);
    EXPECT_EQ(st().offset_y, -16);
    fifo({0x4F0E, 70, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xF001, 0, 0, 0, 0});
    EXPECT_EQ(st().offset_x, 1);
    EXPECT_EQ(st().offset_y, 1);
}

TEST_F(MbPadra, BlockFeedAndDma) {
    const uint16_t words[] = {0x4201, 0x0055, 0x4101};
    for (int k = 0; k < 3; k++) mb_board_write(0x1000 + 2 * k, 2, words[k]);
    struct Case {
        uint32_t length;
        int count;
    } cases[] = {{3, 0}, {4, 0}, {5, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        mb_padra_reset_for_test();
        mb_board_write(0x100001C, 4, 0xA0001000);  // the segment bits are dropped
        mb_board_write(0x1000020, 4, c.length);
        mb_board_write(0x1000024, 4, 0);  // bit 0 clear: no feed
        EXPECT_EQ(st().reg[2], 0);
        mb_board_write(0x1000024, 4, 1);
        EXPECT_EQ(st().reg[2], c.length ? 0x55 : 0);
        EXPECT_EQ(st().count, c.count);
    }
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVA), 0);

    mb_padra_reset_for_test();
    EXPECT_TRUE(mb_padra_dma_write(0x10400000, 4, 0x1000));
    EXPECT_TRUE(mb_padra_dma_write(0x1040000C, 4, 0));
    EXPECT_EQ(st().reg[2], 0);
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVA), 1);
    EXPECT_TRUE(mb_padra_dma_write(0x1040000C, 4, 4));
    EXPECT_EQ(st().reg[2], 0x55);
    EXPECT_FALSE(mb_padra_dma_write(0x10400004, 4, 0));

    // Only 16-bit stores reach the FIFO; the lurem-only port is not taken here.
    EXPECT_FALSE(mb_padra_port_write(0x2000000, 4, 0x4101));
    EXPECT_FALSE(mb_padra_port_write(0x100005C, 4, 0));
    EXPECT_EQ(st().count, 0);
}

TEST_F(MbPadra, DirectPolygonsAndTheSecondPort) {
    auto control = [&](const std::vector<uint16_t>& w) {
        for (uint16_t v : w) mb_board_write(0xD00000C, 2, v);
    };
    struct Case {
        uint16_t first, other;
        int entries;
    } cases[] = {{0, 0, 0}, {0x0001, 0, 1}, {0, 0x0100, 1}, {0x8001, 0x0100, 0}, {0x7FFF, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        mb_rlist_reset_for_test();
        std::vector<uint16_t> w(28, 0);
        w[0] = c.first;
        w[27] = c.other;
        control(w);
        EXPECT_EQ(list().count, c.entries);
        EXPECT_EQ(st().direct_count, 0);
    }

    // Data port: the first word after opening is a lead-in; 28 words make an entry.
    mb_rlist_reset_for_test();
    mb_board_write(0xCC00000, 2, 5);  // closed: dropped
    mb_board_write(0xCC00002, 2, 1);
    for (int k = 0; k <= 28; k++) mb_board_write(0xCC00000, 2, (uint16_t)(0x100 + k));
    ASSERT_EQ(list().count, 1);
    const MbRenderEntry& d = list().entries[0];
    EXPECT_EQ(d.kind, MB_ENTRY_DIRECT);
    EXPECT_EQ(d.direct_words[0], 0x101);
    EXPECT_EQ(d.direct_words[27], 0x11C);
    EXPECT_EQ(d.vp_x, 320);
    EXPECT_EQ(d.vp_y, 240);
    EXPECT_EQ(d.offset_x, 0);
    EXPECT_FLOAT_EQ(d.focal, 320.0f);

    // The data port leaves the shared count at 28; the next control word starts afresh.
    mb_board_write(0xCC00002, 2, 1);
    for (int k = 0; k < 28; k++) mb_board_write(0xCC00000, 2, 0x0200);
    EXPECT_EQ(st().direct_count, 28);
    control({0x0300});
    EXPECT_EQ(st().direct_count, 1);
    EXPECT_EQ(st().direct[0], 0x0300);
    control(std::vector<uint16_t>(27, 0));
    EXPECT_EQ(list().count, 2);
    // Any interleaving stays inside the buffer.
    uint32_t x = 12345;
    for (int k = 0; k < 20000; k++) {
        x = x * 1103515245u + 12345u;
        uint32_t port = (x >> 16) % 3;
        mb_board_write(port == 0 ? 0xCC00000 : port == 1 ? 0xD00000C : 0xCC00002, 2,
                       port == 2 ? (x >> 8) & 1 : (x >> 4) & 0xFFFF);
        ASSERT_LE(st().direct_count, 28);
    }

    // Second port: code 0 makes a triangle from 44 words; an unknown code resets at once.
    mb_rlist_reset_for_test();
    mb_board_write(0xC800016, 2, 0x0005);
    EXPECT_EQ(st().port2_count, 0);
    mb_board_write(0xC800016, 2, 0);
    for (int k = 0; k < 43; k++) mb_board_write(0xC800016, 2, (uint16_t)(k + 1));
    ASSERT_EQ(list().count, 1);
    EXPECT_EQ(list().entries[0].nverts, 3);
    EXPECT_EQ(list().entries[0].pos_z[2], pair_of(41));
    mb_board_write(0xC800016, 2, 200);
    mb_board_write(0xC800010, 2, 0);
    EXPECT_EQ(st().port2_count, 0);
}

TEST_F(MbPadra, RenderListLimitKeysAndSwap) {
    for (int k = 0; k < MB_RLIST_MAX; k++) ASSERT_NE(mb_rlist_add_entry(MB_ENTRY_POLY), nullptr);
    EXPECT_EQ(mb_rlist_add_entry(MB_ENTRY_POLY), nullptr);
    mb_rlist_add_direct();
    command(0x4F2C, 0, 43);
    EXPECT_EQ(list().count, MB_RLIST_MAX);

    // An entry added after a swap appears in the list the swap after next hands over.
    mb_rlist_reset_for_test();
    fifo({0x8003, 42, 0, 0});
    EXPECT_EQ(mb_rlist_finished().count, 0);
    mb_rlist_swap();
    EXPECT_EQ(list().count, 0);
    ASSERT_EQ(mb_rlist_finished().count, 1);
    EXPECT_EQ(mb_rlist_finished().entries[0].model, 42);
    mb_rlist_swap();
    EXPECT_EQ(mb_rlist_finished().count, 0);

    MbRenderEntry m{};
    m.kind = MB_ENTRY_MODEL;
    m.model = 5;
    m.prio = 0x0B;  // band 3
    m.transpose = 1;
    m.vp_x = 320;
    m.vp_y = 240;
    m.vector[0] = 99;
    EXPECT_EQ(mb_entry_match_key(m), 0x4000050000681F40ull);
    MbRenderEntry n = m;
    n.vector[0] = -7;
    EXPECT_EQ(mb_entry_match_key(n), mb_entry_match_key(m));
    n.prio = 0x0C;
    EXPECT_NE(mb_entry_match_key(n), mb_entry_match_key(m));
    n = m;
    n.model = 6;
    EXPECT_NE(mb_entry_match_key(n), mb_entry_match_key(m));
    MbRenderEntry p{};
    p.kind = MB_ENTRY_POLY;
    p.poly_word = 0x0300;
    p.poly_colour = 0x12348000;
    p.poly_flags = 0x7F000C00;
    EXPECT_EQ(mb_entry_match_key(p), 0x8003008000000C00ull);
    p.kind = MB_ENTRY_DIRECT;
    EXPECT_EQ(mb_entry_match_key(p), 0u);
}

TEST_F(MbPadra, LogSwitches) {
    const char* const names[] = {"FLUSHLOG", "UNKLOG", "CLIPLOG", "DIRECTLOG"};
    char name[64];
    for (const char* n : names) setenv(mb_switch_name(name, sizeof name, n), "1", 1);
    mb_padra_reset_for_test();  // switches are read again at next use
    cpu->frame = 7;
    ::testing::internal::CaptureStderr();
    fifo({0x4101, 0, 0x8003, 3, 0, 0, 0xE000, 0x4001, 0xBEEF});
    for (int round = 0; round < 2; round++)  // the same block twice: printed once
        for (int k = 0; k < 3; k++) fifo({0x4F12, 200, 0, 0x2E, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    mb_board_write(0xD00000C, 2, 0x12);
    mb_board_write(0xCC00000, 2, 0x34);
    std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* n : names) unsetenv(mb_switch_name(name, sizeof name, n));
    mb_padra_reset_for_test();
    EXPECT_EQ(err,
              "[FLUSH] frame 7 h E000 list 1\n"
              "[UNK4] f7 4001 BEEF\n"
              "[CLIP] f7 | 1 0 0 0 0 0 0 0 | 1 0 0 0 0 0 0 0 | 1 0 0 0 0 0 0 0\n"
              "[DIRECT] frame 7 CTL 0012\n"
              "[DIRECT] frame 7 BUF 0034 open 0\n");
}

// The test game's display list, run as a call on the real bus: its seven entries in order.
TEST_F(MbPadra, TestGameDisplayList) {
    MbBinding b = mb_board_binding();
    mb_cpu_init(cpu, tm_translation(), &b, mb_main_ram());
    cpu->budget = cpu->slice_len = 1000000;  // no slice end inside
    constexpr uint32_t kRet = 0x80000FFCu;
    mb_set_reg64(cpu, 8 * MB_RA, kRet);
    int f = mb_shadow_push(kRet);
    mb_dispatch(TM_DLIST, kRet);
    EXPECT_EQ(mb_shadow_check_return(f), 0);
    EXPECT_EQ(cpu->stats.trap_count, 0u);

    const MbRenderList& l = list();
    ASSERT_EQ(l.count, 7);
    const int kinds[7] = {MB_ENTRY_MODEL, MB_ENTRY_MODEL, MB_ENTRY_POLY, MB_ENTRY_POLY,
                          MB_ENTRY_POLY,  MB_ENTRY_MODEL, MB_ENTRY_DIRECT};
    for (int i = 0; i < 7; i++) EXPECT_EQ(l.entries[i].kind, kinds[i]) << i;
    const MbRenderEntry& m = l.entries[0];
    EXPECT_EQ(m.model, 7);
    EXPECT_EQ(m.model2, 0);
    EXPECT_EQ(m.matrix[0], 13421);  // cos 35 degrees in 1.14
    EXPECT_EQ(m.matrix[2], 9397);   // sin
    EXPECT_EQ(m.matrix[4], 0x4000);
    EXPECT_EQ(m.matrix[6], -9397);
    EXPECT_EQ(m.vector[0], -19661);  // (hi, lo) pairs: -1.2, 0.7, 4.0 in 1.14
    EXPECT_EQ(m.vector[2], 0x10000);
    EXPECT_EQ(m.shared_vector[2], 0x24 << 16 | 0x25);
    // The projection comes before the entries: viewport 320 x 240, focal length 320, offsets 0.
    for (int i : {0, 1, 2, 3, 4, 5, 6}) {
        EXPECT_EQ(l.entries[i].vp_x, 320) << i;
        EXPECT_EQ(l.entries[i].vp_y, 240) << i;
        EXPECT_EQ(l.entries[i].offset_x, 0) << i;
    }
    EXPECT_EQ(m.focal, 320.0f);
    EXPECT_EQ(l.entries[1].model2, 8);
    EXPECT_EQ(l.entries[2].nverts, 3);       // code 0 under 0x4F2C: a triangle
    EXPECT_EQ(l.entries[3].poly_word, 0x200);
    EXPECT_EQ(l.entries[4].nverts, 4);
    // The block-fed model: model 8 at vector 4.
    EXPECT_EQ(l.entries[5].model, 8);
    EXPECT_EQ(l.entries[5].vector[2], 5 * 0x4000);
    EXPECT_EQ(l.entries[5].matrix[0], m.matrix[0]);
    // The direct quad: depth word 0x200, four corners about the centre.
    EXPECT_EQ(l.entries[6].direct_words[0], 0x200);
    EXPECT_EQ((int16_t)l.entries[6].direct_words[4 + 2], -110);
    EXPECT_EQ((int16_t)l.entries[6].direct_words[4 + 6 * 2 + 3], 210);
    EXPECT_EQ(st().clip_set, 0);  // three commands 200
    EXPECT_EQ(mb_irq_line_level(MB_IRQ_MERVI), 0);  // raised by 0xE000, lowered by 0xC000
    EXPECT_EQ(mb_padra_unknown_commands(), 0u);
}

}  // namespace
