// The cabinet link glue: register window with and without a cable, loopback through the
// chip, the payload's packing and unpacking, the queue limits, the cabinet position and
// the diagnostics' lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/older/link_glue.h"
#include "boards/older/older_board.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// These variables are process-wide, so the fixture unsets all of them before and after each test;
// otherwise one test's cable or log level would leak into the next.
const char* const kSwitches[] = {"LV_LINK", "LV_LINKLOG", "LV_LINK_POS", "LV_LINK_DELAY", "LV_LINKDUMP"};

// Fixture that drives the glue as the guest does, through board writes to registers at 0xB80000 +
// 2 * n, and steps the chip with ob_link_slice. Board and glue state are global, so SetUp starts
// both afresh.
class OlderLink : public testing::Test {
protected:
    void SetUp() override {
        memset(&ob_board, 0, sizeof ob_board);
        ob_board.only_cpu = -1;
        ob_board_set_prefix("LV");
        ob_link_reset_for_tests();
        for (const char* s : kSwitches) unsetenv(s);
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        ob_link_reset_for_tests();
    }
    // Starts the glue with LV_LINK = link (null: unset); returns what it printed.
    std::string start(const char* link, bool* result = nullptr) {
        // A null link leaves the variable as it stands and relies on SetUp having unset it, so a
        // test calls start(nullptr) before it calls start with a value.
        if (link) setenv("LV_LINK", link, 1);
        CaptureStdout();
        bool ok = ob_link_init();
        if (result) *result = ok;
        return GetCapturedStdout();
    }
    // The guest's transmit: n words from link RAM word at, through registers 7 and 5.
    void transmit(const std::vector<uint16_t>& words, uint32_t at = 0) {
        // The words must be in link RAM before the registers are written, and the count in
        // register 5 goes last, after register 7 has given the start word.
        for (size_t i = 0; i < words.size(); i++) ob_board.link_ram[at + i] = words[i];
        ob_board_write(0, 0xB8000E, (uint16_t)at, 0xFFFF);
        ob_board_write(0, 0xB8000A, (uint16_t)words.size(), 0xFFFF);
    }
    // Goes online and queues packets by transmitting one per slice.
    void queue(const std::vector<std::vector<uint16_t>>& packets) {
        // One slice per packet lets the chip send it before the next transmit overwrites the same
        // link RAM words. The mode is left as the caller set it: online the packets queue,
        // unplugged they are dropped.
        for (const auto& p : packets) {
            transmit(p);
            ob_link_slice(0);
        }
    }
    // Puts a packet straight into the glue's queue without the chip. Word 0 carries the count and
    // the data starts at word 1, so lengths such as 0 and 256 can be tried directly.
    void queue_words(const std::vector<uint16_t>& words) {
        LinkxPacket p{};
        p.w[0] = (uint16_t)words.size();
        for (size_t i = 0; i < words.size(); i++) p.w[1 + i] = words[i];
        ob_link_queue(&p);
    }
    // The guest's side of taking a packet: clear the received flag, one chip step.
    void take_next() {
        // While the received flag is set the next packet waits; writing 0 to register 0 lets the
        // following step deliver it.
        ob_board_write(1, 0xB80000, 0, 0xFFFF);
        ob_link_slice(0);
    }
    // Standby has to come between the two calls, because ob_link_set_online does nothing while
    // there is no link. Calling this again within a test also restarts the counters, which the
    // packing table relies on.
    void online() {
        start(nullptr);
        ob_link_standby();
        ob_link_set_online(0);
        ASSERT_EQ(ob_link_state()->mode, OB_LINK_ONLINE);
    }
};

TEST_F(OlderLink, NoCableReadsFourAndIgnoresWrites) {
    bool ok = true;
    EXPECT_EQ(start(nullptr, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_NONE);
    // Writes all ones to all eight registers, so the reads below would show any bit that was
    // stored.
    for (uint32_t a = 0xB80000; a < 0xB80010; a += 2) ob_board_write(0, a, 0xFFFF, 0xFFFF);
    EXPECT_EQ(ob_board_read(0, 0xB80000), 4);
    EXPECT_EQ(ob_board_read(1, 0xB80000), 4);
    for (uint32_t a = 0xB80002; a < 0xB80010; a += 2) EXPECT_EQ(ob_board_read(1, a), 0) << std::hex << a;
    ob_link_slice(0);
    ob_link_frame_end(0);
    EXPECT_EQ(ob_irq_highest(1), 0);

    EXPECT_EQ(start(""), "");
    EXPECT_EQ(start("udp:1"), "[LINK] no UDP transport in this build\n");
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_NONE);
    EXPECT_EQ(ob_board_read(0, 0xB80000), 4);
}

TEST_F(OlderLink, LoopbackDeliversOnTheNextSliceAndInterruptsTheSlave) {
    bool ok = false;
    EXPECT_EQ(start("loop", &ok), "[LINK] loopback cable (our TX to our RX)\n");
    EXPECT_TRUE(ok);
    // Source 3 needs a nonzero level, or the receive interrupt would not show in ob_irq_highest.
    ob_board.irq[1].src[3] = 3;
    // The register shadow keeps the unmasked half.
    ob_board_write(0, 0xB80006, 0x12AB, 0xFFFF);
    // Only the upper lane is written: 0x12AB becomes 0x34AB.
    ob_board_write(0, 0xB80006, 0x3400, 0xFF00);
    EXPECT_EQ(ob_link_state()->shadow[3], 0x34AB);
    EXPECT_EQ(ob_board_read(1, 0xB80006), 0x34AB);

    ob_board_write(1, 0xB80002, 4, 0xFFFF);  // interrupt on receive only
    transmit({0x101, 0x022, 0x1FF});
    ob_link_slice(0);
    LinkxStats s;
    linkx_get_stats(&ob_link_state()->chip, &s);
    EXPECT_EQ(s.transmitted, 1u);
    EXPECT_EQ(s.delivered, 0u);  // pushed back in this slice, delivered by the next step
    EXPECT_EQ(s.interrupts, 0u);
    EXPECT_EQ(ob_irq_highest(1), 0);
    ob_link_slice(1);
    linkx_get_stats(&ob_link_state()->chip, &s);
    EXPECT_EQ(s.delivered, 1u);
    EXPECT_EQ(s.interrupts, 1u);
    EXPECT_EQ(ob_irq_highest(1), 3);
    EXPECT_EQ(ob_board_read(1, 0xB80000) & 2, 2);  // received
    // Pre-incremented receive pointer, 16-bit words.
    EXPECT_EQ(ob_board.link_ram[0x1001], 0x101);
    // The second word follows at the next address. The pointer moves before each store, so the
    // first word lands at 0x1001 and not at 0x1000.
    EXPECT_EQ(ob_board.link_ram[0x1002], 0x022);
    EXPECT_EQ(ob_board.link_ram[0x1003], 0x1FF);
    // The loopback does not go through the payload queue.
    EXPECT_EQ(ob_link_state()->queued, 0);
}

TEST_F(OlderLink, UnpluggedDropsAndOnlineQueuesUpToTwelve) {
    start(nullptr);
    ob_link_set_online(0);  // no link stays no link
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_NONE);
    ob_link_standby();
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_UNPLUGGED);
    EXPECT_EQ(ob_board_read(0, 0xB80000) & 4, 4);  // the chip: transmitter idle
    queue({{1, 2}});
    EXPECT_EQ(ob_link_state()->queued, 0);
    ob_link_set_online(0);
    // Fourteen packets against room for twelve: the last two are refused and pkt_drop reads 2. The
    // packet lost while unplugged above does not show in that count.
    std::vector<std::vector<uint16_t>> many(14, std::vector<uint16_t>{7});
    queue(many);
    EXPECT_EQ(ob_link_state()->queued, kObLinkQueue);
    EXPECT_EQ(ob_link_state()->pkt_drop, 2u);
    ob_link_frame_end(0);  // online: the queue waits for the payload
    EXPECT_EQ(ob_link_state()->queued, kObLinkQueue);
    // Going back to unplugged discards the twelve packets still waiting.
    ob_link_set_online(1);
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_UNPLUGGED);
    EXPECT_EQ(ob_link_state()->queued, 0);
    // A chip reset clears the register shadow but leaves the link mode alone.
    ob_board_write(0, 0xB80006, 0x55, 0xFFFF);
    ob_link_reset_chip();
    EXPECT_EQ(ob_link_state()->shadow[3], 0);
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_UNPLUGGED);
}

// One row of the packing table: k is the most messages allowed in a payload, used the bytes
// written including the message count in byte 0, and dropped the packets that were queued but not
// packed.
struct PackCase {
    const char* name;
    std::vector<std::vector<uint16_t>> packets;
    int k;
    size_t used;
    int messages;
    uint32_t dropped;
};

// A message takes one count byte, n low bytes and one flag byte for every eight words or part of
// them, which holds bit 8 of each. Nine words need 1 + 9 + 2 = 12 bytes. Two messages of 200 words
// need 1 + 2 * 226 = 453 bytes, more than the 432 there are, so packing stops at the second, and
// the one-word packet behind it is dropped too although it would fit.
TEST_F(OlderLink, PackingTable) {
    std::vector<uint16_t> nine = {0x100, 1, 0x102, 3, 4, 5, 6, 7, 0x1FF};
    std::vector<uint16_t> big(256);
    // Bit 8 is set on every third word, so a flag byte that is shifted or in the wrong bit order
    // gives a mismatch after unpacking.
    for (int i = 0; i < 256; i++) big[i] = (uint16_t)(i | (i % 3 == 0 ? 0x100 : 0));
    std::vector<uint16_t> two_hundred(200, 0x155);
    const PackCase cases[] = {
        {"empty queue", {}, 4, 1, 0, 0},
        {"nine words", {nine}, 4, 1 + 12, 1, 0},
        {"k 4 drops the fifth", {{1}, {2}, {3}, {4}, {5}}, 4, 1 + 4 * 3, 4, 1},
        {"256 words carry 255", {big}, 4, 1 + 1 + 255 + 32, 1, 0},
        {"the second does not fit", {two_hundred, two_hundred, {9}}, 4, 1 + 1 + 200 + 25, 1, 2},
        {"empty packet", {{}}, 4, 2, 1, 0},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        online();
        for (const auto& p : c.packets) queue_words(p);
        uint8_t buf[kObLinkPayloadBytes];
        // Starting from zeroes lets the loop below show that nothing was written past the returned
        // length.
        memset(buf, 0, sizeof buf);
        size_t used = ob_link_fill_payload(buf, sizeof buf, c.k);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(buf[0], c.messages);
        for (size_t i = used; i < sizeof buf; i++) ASSERT_EQ(buf[i], 0) << i;
        EXPECT_EQ(ob_link_state()->pkt_drop, c.dropped);
        // Filling empties the queue: packets that were not packed are dropped, not kept for the
        // next payload.
        EXPECT_EQ(ob_link_state()->queued, 0);

        // Unpacked on the far side, each written message comes back word for word.
        online();
        ASSERT_TRUE(ob_link_take_payload(buf, sizeof buf));
        for (int m = 0; m < c.messages; m++) {
            take_next();
            const auto& sent = c.packets[m];
            // The count is a single byte, so a 256-word packet arrives without its last word.
            size_t n = sent.size() > 255 ? 255 : sent.size();
            // Pre-incremented: the packet ends at register 6.
            uint32_t first = (uint32_t)(ob_link_state()->chip.regs[6] - n + 1);
            // Register 6 points at the last word stored. After nine words it is 9, so first is 9 -
            // 9 + 1 = 1 and the data lies at 0x1001 to 0x1009. The mask wraps the index within the
            // 0x1000-word receive area, and only nine bits of each word travel.
            for (size_t j = 0; j < n; j++)
                ASSERT_EQ(ob_board.link_ram[0x1000 + ((first + j) & 0xFFF)], sent[j] & 0x1FF) << m << " " << j;
        }
        LinkxStats st;
        linkx_get_stats(&ob_link_state()->chip, &st);
        // An empty packet counts as delivered too.
        EXPECT_EQ(st.delivered, (uint32_t)c.messages);
        EXPECT_EQ(ob_link_state()->payloads_in, 1u);
    }
    // Nine words' exact bytes: low bytes, then flags LSB first.
    online();
    queue({nine});
    uint8_t buf[kObLinkPayloadBytes] = {};
    ob_link_pack_payload(buf, sizeof buf, 4);
    // One message of nine words. Among the first eight, words 0 and 2 have bit 8 set, giving 0x05;
    // the ninth, 0x1FF, puts its bit into a second flag byte, 0x01.
    const uint8_t want[] = {1, 9, 0x00, 1, 0x02, 3, 4, 5, 6, 7, 0xFF, 0x05, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 13), std::vector<uint8_t>(want, want + 13));
    // With no room even for the count byte, nothing is written and the length is 0.
    EXPECT_EQ(ob_link_fill_payload(buf, 0, 4), 0u);
}

TEST_F(OlderLink, UnpackRejectsMessagesPastTheEnd) {
    online();
    // Three messages fill the payload to its last byte (3 + 271 + 157 = 431 bytes after
    // byte 0); byte 0 claims a fourth, whose header would lie at offset 432.
    uint8_t buf[kObLinkPayloadBytes] = {};
    // Sizes follow from count + low bytes + flags: 1 + 1 + 1 = 3, then 1 + 240 + 30 = 271, then 1
    // + 138 + 18 = 157. The last two messages hold only zero words.
    buf[0] = 4;
    buf[1] = 1, buf[2] = 0x42, buf[3] = 1;  // one word, 0x142
    buf[4] = 240;                           // 4 .. 274
    buf[275] = 138;                         // 275 .. 431
    EXPECT_FALSE(ob_link_take_payload(buf, sizeof buf));
    // One take more than there are valid messages, so a wrongly accepted fourth would raise the
    // delivered count.
    for (int i = 0; i < 4; i++) take_next();
    LinkxStats s;
    linkx_get_stats(&ob_link_state()->chip, &s);
    EXPECT_EQ(s.delivered, 3u);  // the ones before it stay delivered
    // The payload is counted as received even though it was rejected part way.
    EXPECT_EQ(ob_link_state()->payloads_in, 1u);
    EXPECT_EQ(ob_board.link_ram[0x1001], 0x142);

    // A message running past the end; a declared count with nothing behind it.
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {{1, 3, 1, 2}, false},        // 3 words and a flag byte need 5 bytes after the count
        {{1, 3, 1, 2, 3, 0}, true},
        {{2, 0}, false},              // the second header lies past the end
        {{0}, true},
        {{}, false},
    };
    for (const auto& c : cases) {
        online();
        // The empty case may pass a null pointer, since data() of an empty vector can be null; the
        // length has to be checked before byte 0 is read.
        EXPECT_EQ(ob_link_unpack_payload(c.bytes.data(), c.bytes.size()), c.ok) << c.bytes.size();
    }
    EXPECT_FALSE(ob_link_take_payload(buf, 0));
}

TEST_F(OlderLink, CabinetPositionInNvramAndSharedRam) {
    // Gives the bytes differing values, so the sum depends on the whole range; products above 255
    // keep their low byte, as 0x15 * 17 = 357 becomes 0x65.
    for (int i = 0; i < 0x16; i++) ob_board.nvram[i] = (uint8_t)(i * 17);
    ob_board.nvram[0x12] = 0xF0;
    start(nullptr);
    ob_link_set_position(-1, true);
    // Position -1 means no choice and leaves the byte untouched.
    EXPECT_EQ(ob_board.nvram[0x12], 0xF0);
    ob_link_set_position(3, true);  // & 1
    EXPECT_EQ(ob_board.nvram[0x12], 0xF1);
    // Byte 0x16 holds the low byte of the sum of bytes 0 to 0x15. The position byte 0x12 lies in
    // that range, so each change must renew the checksum; here the sum is 2582 and the byte is
    // 0x16.
    unsigned sum = 0;
    for (int i = 0; i < 0x16; i++) sum += ob_board.nvram[i];
    EXPECT_EQ(ob_board.nvram[0x16], (uint8_t)sum);
    // With the second argument true the position is also copied to shared RAM: as a word at
    // 0x900204 and 0x900228, and in the upper byte of the word at 0x90020E.
    EXPECT_EQ(ob_board_read(0, 0x900204), 1);
    EXPECT_EQ(ob_board_read(0, 0x900228), 1);
    EXPECT_EQ(ob_board_read(0, 0x90020E), 0x100);
    ob_link_set_position(0, false);
    EXPECT_EQ(ob_board.nvram[0x12], 0xF0);
    EXPECT_EQ(ob_board_read(0, 0x900204), 1);  // no live copies

    // LV_LINK_POS goes into NVRAM at frame 0 of a linked board only.
    setenv("LV_LINK_POS", "1", 1);
    start("loop");
    ob_link_frame_sync(1);
    EXPECT_EQ(ob_board.nvram[0x12], 0xF0);
    ob_link_frame_sync(0);
    EXPECT_EQ(ob_board.nvram[0x12], 0xF1);
    sum = 0;
    for (int i = 0; i < 0x16; i++) sum += ob_board.nvram[i];
    EXPECT_EQ(ob_board.nvram[0x16], (uint8_t)sum);
    // A bad value from the environment is ignored, not masked as in the direct call: 5 & 1 would
    // have stored 1 over the 0 set below.
    setenv("LV_LINK_POS", "5", 1);  // not a position
    start("loop");
    ob_board.nvram[0x12] = 0;
    ob_link_frame_sync(0);
    EXPECT_EQ(ob_board.nvram[0x12], 0);
}

// A TX line shows up to three words, and from four words on also ".." and the last one. Link RAM
// keeps longer, older packets behind the short ones, so printing too many words would show up as
// stale values.
TEST_F(OlderLink, LogLinesPrintOnlyTheWordsThere) {
    setenv("LV_LINKLOG", "3", 1);
    start("loop");
    ob_board.frame = 7;
    const struct {
        std::vector<uint16_t> words;
        const char* line;
    } cases[] = {
        {{0x101, 2, 3, 4, 0x1FF}, "[LINK2] f7 TX 5 words: 101 002 003 .. 1FF\n"},
        {{0x101, 2, 3, 4}, "[LINK2] f7 TX 4 words: 101 002 003 .. 004\n"},
        {{0x101, 2, 3}, "[LINK2] f7 TX 3 words: 101 002 003\n"},
        {{0x0AB}, "[LINK2] f7 TX 1 words: 0AB\n"},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.words.size(); i++) ob_board.link_ram[i] = c.words[i];
        // Register 7 is written before the capture starts, so that the exact comparison sees only
        // the register 5 line and the TX line.
        ob_board_write(0, 0xB8000E, 0, 0xFFFF);
        CaptureStdout();
        ob_board_write(0, 0xB8000A, (uint16_t)c.words.size(), 0xFFFF);
        ob_link_slice(0);
        std::string out = GetCapturedStdout();
        char reg5[40];
        snprintf(reg5, sizeof reg5, "[LINK3] f7 w reg5 %04X\n", (unsigned)c.words.size());
        EXPECT_EQ(out, std::string(reg5) + c.line);
    }
    // Ring changes, and the statistics line every 600 frames.
    ob_board.link_ram[0x10] = 0x1234;
    ob_board.link_ram[0x11] = 0xAB;
    ob_board.link_ram[0x12] = 0x0C;
    ob_board.shared_ram[0x208 / 2] = 77;
    CaptureStdout();
    ob_link_frame_end(598);
    // The ring value is unchanged, so no second ring line appears. Frames count from 0, so 599
    // ends the 600th and prints the statistics.
    ob_link_frame_end(599);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[LINK] f598 ring 52 heard AB0C\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("f599 ring"), std::string::npos) << out;
    // Four packets went out but only one came in, because nothing here clears the received flag
    // and the others wait behind it.
    EXPECT_NE(out.find("[LINK] f600 loop: tx 4 rx 1 irq 0"), std::string::npos) << out;
    EXPECT_NE(out.find(" rx-drop 0 pkt-drop 0 payloads in 0 wait 0 ms | ring 52 900208 77\n"), std::string::npos) << out;
}

TEST_F(OlderLink, DumpAppendsTheSharedRamWindowEachFrame) {
    TempDir dir;
    std::string path = dir / "link.bin";
    setenv("LV_LINKDUMP", path.c_str(), 1);
    start("loop");
    // The first and last words of the dumped window, 256 words or 512 bytes per frame.
    ob_board.shared_ram[0x2000] = 0x1234;
    ob_board.shared_ram[0x20FF] = 0xBEEF;
    ob_link_frame_end(0);
    ob_link_frame_end(1);
    const ObLinkGlue* g = ob_link_state();
    ASSERT_NE(g->dump, nullptr);
    // The glue still has the file open, so its buffered bytes must be flushed before a second
    // handle can read them.
    fflush(g->dump);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Twice the expected size, so surplus output would show in the byte count.
    std::vector<uint8_t> bytes(2048);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(n, 1024u);
    // Words are stored low byte first.
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[510], 0xEF);
    EXPECT_EQ(bytes[511], 0xBE);
    // The second frame's copy starts at byte 512, behind the first and not over it.
    EXPECT_EQ(bytes[512], 0x34);
}

}  // namespace
