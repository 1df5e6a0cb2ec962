// hexfall's program: its loaders on generated files, and the outputs of its gun cabinet
// (trigger-gated recoil, the analog latch, the recoil rumbles). No server: port 0, the
// lines seen through the debug log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "boards/mips/mb_controls.h"
#include "boards/mips/mb_outputs.h"
#include "games/hexfall/hexfall.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// One recorded call to mb_pads_rumble. The defaulted comparison lets a test compare whole vectors,
// so the number and order of pulses count as well as their strengths.
struct Rumble {
    uint16_t low, high;
    uint32_t ms;
    bool operator==(const Rumble&) const = default;
};
// Filled by the mb_pads_rumble defined below. That function sits between the two unnamed
// namespaces because it needs external linkage for the output code to reach it. The list is shared
// by the output tests, so SetUp empties it.
std::vector<Rumble> g_rumbles;

}  // namespace

// The pads, as the tests see them.
void mb_pads_rumble(uint16_t low, uint16_t high, uint32_t ms) { g_rumbles.push_back({low, high, ms}); }

namespace {

// ---- Loaders ----

class HexfallLoaders : public RomTmp {
protected:
    std::string row_file(int row, uint32_t seed) {
        std::string data = pattern_bytes((size_t)hexfall_rom_files[row].size, seed);
        put(std::string("ext/") + hexfall_rom_files[row].name, data);
        return data;
    }
    void SetUp() override {
        RomTmp::SetUp();
        mkdirs("ext");
    }
};

TEST_F(HexfallLoaders, MainAndSubAreByteSwapped) {
    const std::string main = row_file(HEXFALL_ROW_MAIN, 1), sub = row_file(HEXFALL_ROW_SUB, 2);
    // The sub image gets four spare bytes of 0xEE, so a write past the requested length shows up.
    std::vector<uint8_t> m(main.size()), s(sub.size() + 4, 0xEE);
    // The main loader takes no length, so the buffer must already match the profile's size; a
    // mismatch has to stop the test before the load.
    ASSERT_EQ(mb_profile.main_rom_size, main.size());
    ASSERT_EQ(mb_profile_load_main_program("ext", m.data()), 1);
    ASSERT_EQ(mb_profile_load_sub_program("ext", s.data(), (uint32_t)sub.size()), 1);
    // k ^ 1 swaps the two bytes of each pair: image byte 0 comes from file byte 1, and byte
    // 0x123457 from 0x123456.
    for (size_t k : {size_t(0), size_t(1), size_t(2), size_t(0x123457), main.size() - 1})
        EXPECT_EQ(m[k], (uint8_t)main[k ^ 1]) << k;
    // 0x4ED is the offset that the I/O loader may change; here it must hold plain swapped data,
    // file byte 0x4EC.
    for (size_t k : {size_t(0), size_t(1), size_t(0x4ED), sub.size() - 2, sub.size() - 1})
        EXPECT_EQ(s[k], (uint8_t)sub[k ^ 1]) << k;
    EXPECT_EQ(s[sub.size()], 0xEE) << "nothing past the file";
    // One byte less than 512 KiB is refused, whereas the I/O loader accepts short requests.
    EXPECT_EQ(mb_profile_load_sub_program("ext", s.data(), 512 * 1024 - 1), 0);
}

TEST_F(HexfallLoaders, IoProgramChangesOneByteOnlyWhenItIsThere) {
    std::string io = row_file(HEXFALL_ROW_IO, 3);
    // Only the pair F8 04 is changed, to F8 05; a difference in either byte leaves both alone. The
    // second byte has index 1261, so 1262 is the shortest request that includes it.
    struct Case {
        uint8_t b0, b1;
        uint32_t len;
        uint8_t want;  // byte 0x4ED of the image
    } cases[] = {
        {0xF8, 0x04, 0x4000, 0x05},
        {0xF8, 0x04, 1262, 0x05},
        {0xF8, 0x04, 128 * 1024, 0x05},
        {0xF8, 0x04, 1261, 0},  // exactly 1261 bytes: the byte is not in the image
        {0xF8, 0x03, 0x4000, 0x03},
        {0xF9, 0x04, 0x4000, 0x04},
    };
    for (const Case& c : cases) {
        io[HEXFALL_IO_PATCH_AT] = (char)c.b0;
        io[HEXFALL_IO_PATCH_AT + 1] = (char)c.b1;
        put("ext/hexfall_io.bin", io);
        // One byte more than the largest request, so img[c.len] exists in every case. The zero
        // fill is also why the 1261-byte case expects 0.
        std::vector<uint8_t> img(128 * 1024 + 1, 0);
        ASSERT_EQ(mb_profile_load_io_program("ext", img.data(), c.len), 1) << c.len;
        EXPECT_EQ(img[HEXFALL_IO_PATCH_AT + 1], c.want) << std::hex << +c.b0 << " " << +c.b1 << " " << std::dec << c.len;
        // Everything else is the file's first bytes.
        std::string expect = io.substr(0, c.len);
        // With 1261 bytes the index lies outside the expected string and must not be written.
        if (c.len > HEXFALL_IO_PATCH_AT + 1) expect[HEXFALL_IO_PATCH_AT + 1] = (char)c.want;
        EXPECT_EQ(std::string((const char*)img.data(), c.len), expect);
        EXPECT_EQ(img[c.len], 0) << "nothing past the request";
    }
    std::vector<uint8_t> img(128 * 1024 + 1);
    EXPECT_EQ(mb_profile_load_io_program("ext", img.data(), 128 * 1024 + 1), 0);
}

TEST_F(HexfallLoaders, MissingOrShortFilesFail) {
    std::vector<uint8_t> img(8u << 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mb_profile_load_main_program("ext", img.data()), 0);
    // This file exists but is short, which takes a different error path from the missing main
    // program above.
    put("ext/hexfall_sub.bin", std::string(1000, 'x'));
    EXPECT_EQ(mb_profile_load_sub_program("ext", img.data(), 512 * 1024), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ROM] cannot read ext/hexfall_main.bin\n[ROM] ext/hexfall_sub.bin: 1000 of 524288 bytes\n");
}

// ---- Outputs ----

class HexfallOutputs : public ::testing::Test {
protected:
    // The variables are set before the reset so that the fresh state sees them. BW2_RUMBLE is
    // removed because an inherited 0 would silence the pads.
    void SetUp() override {
        setenv("BW2_OUT_PORT", "0", 1);
        setenv("BW2_OUTDBG", "1", 1);
        setenv("BW2_OUT_LAMPS", "1", 1);
        unsetenv("BW2_RUMBLE");
        mb_outputs_reset_for_test();
        g_rumbles.clear();
    }
    void TearDown() override {
        mb_outputs_reset_for_test();
        for (const char* e : {"BW2_OUT_PORT", "BW2_OUTDBG", "BW2_OUT_LAMPS", "BW2_RUMBLE"}) unsetenv(e);
    }
    // The lines of one frame, as the debug log shows them ("name = value" each).
    std::string frame(uint8_t port, uint8_t analog, uint16_t switches, uint8_t lamps = 0) {
        testing::internal::CaptureStderr();
        // Filled by position, and the order differs from this function's parameters: lamps come
        // second. The neighbouring fields are all small integers, so a swap would still compile.
        const MbOutputsInput in = {port, lamps, analog, switches};
        mb_outputs_frame_from(&in);
        std::string log = testing::internal::GetCapturedStderr(), lines;
        // The tag is nine characters long, hence at + 9; lines without it are skipped.
        for (size_t at = 0; (at = log.find("[OUT] f0 ", at)) != std::string::npos;) {
            size_t end = log.find("\r\n", at);
            lines += log.substr(at + 9, end - at - 9) + ";";
            at = end;
        }
        return lines;
    }
};

TEST_F(HexfallOutputs, RecoilNeedsTheTriggerAndAnalogFollowsTheSecondLatch) {
    // The first frame after a reset sends every value, zeros included; later frames send only what
    // changed.
    EXPECT_EQ(frame(0x01, 0x40, 0x0000),
              "lamp0 = 0;lamp1 = 0;lamp2 = 0;lamp3 = 0;lamp4 = 0;lamp5 = 0;lamp6 = 0;lamp7 = 0;analog0 = 64;"
              "out0 = 1;out1 = 0;out2 = 0;gun_recoil = 0;")
        << "trigger bit clear: out0 = 1 gives no recoil";
    EXPECT_EQ(frame(0x01, 0x40, 0x0000), "");
    EXPECT_EQ(frame(0x01, 0x41, 0x0000), "analog0 = 65;");
    // out0 is still 1 from before, so setting switch bit 4 changes the recoil alone.
    EXPECT_EQ(frame(0x01, 0x41, 0x0010), "gun_recoil = 1;") << "trigger held";
    EXPECT_EQ(frame(0x00, 0x41, 0x0010), "out0 = 0;gun_recoil = 0;");
    EXPECT_EQ(frame(0x00, 0x41, 0x0010, 0x81), "lamp0 = 1;lamp7 = 1;");
    // Lamps off: neither lamps nor the analog value go out.
    mb_outputs_set_lamps(0);
    // After the lamp switch changes, the remaining values go out again although none of them
    // moved.
    EXPECT_EQ(frame(0x00, 0x41, 0x0010, 0x81), "out0 = 0;out1 = 0;out2 = 0;gun_recoil = 0;");
    EXPECT_EQ(frame(0x00, 0x07, 0x0010, 0x00), "");
    EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{0xC000, 0xFFFF, 90}})) << "one edge, three held frames";
}

TEST_F(HexfallOutputs, RecoilRumblesOnTheEdgeAndEveryFifthHeldFrame) {
    frame(0x00, 0, 0x0010);  // the first frame: recoil off
    std::vector<Rumble> want;
    // Frame 1 is both the edge and the first held frame, so the pulses fall on frames 1, 5 and 10.
    for (int f = 1; f <= 11; f++) {
        frame(0x01, 0, 0x0010);
        if (f == 1) want.push_back({0xC000, 0xFFFF, 90});
        if (f % 5 == 0) want.push_back({0x9000, 0xD000, 110});
    }
    EXPECT_EQ(g_rumbles, want);
    // Released and pulled again: another edge; the held count goes on.
    frame(0x00, 0, 0x0010);
    g_rumbles.clear();
    // Frame 12 is the new edge and 15 the next multiple of five. Had the release restarted the
    // count, four frames would give no second pulse.
    for (int f = 12; f <= 15; f++) frame(0x01, 0, 0x0010);
    EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{0xC000, 0xFFFF, 90}, {0x9000, 0xD000, 110}}));
    // Rumble off: lines go on, the pads stay still.
    g_rumbles.clear();
    mb_outputs_set_rumble(0);
    frame(0x00, 0, 0x0010);
    // Ten frames contain an edge and two multiples of five wherever the held count stands.
    for (int f = 0; f < 10; f++) EXPECT_EQ(frame(0x01, 0, 0x0010), f == 0 ? "out0 = 1;gun_recoil = 1;" : "");
    EXPECT_TRUE(g_rumbles.empty());
}

TEST_F(HexfallOutputs, RumbleSwitchOffByEnvironment) {
    setenv("BW2_RUMBLE", "0", 1);
    // SetUp has already reset with the variable absent, so a second reset is needed.
    mb_outputs_reset_for_test();
    frame(0x00, 0, 0x0010);
    for (int f = 0; f < 10; f++) frame(0x01, 0, 0x0010);
    EXPECT_TRUE(g_rumbles.empty());
    EXPECT_EQ(mb_outputs_rumble(), 0);
}

// The settings through the store the host gives: read at load, saved on change; the
// environment's rumble switch wins.
std::map<std::string, int> g_store;
// Uses find because operator[] would insert missing keys and upset the whole-map comparison below.
int store_get(const char* key, int dflt) {
    auto it = g_store.find(key);
    return it == g_store.end() ? dflt : it->second;
}
bool store_set(const char* key, int value) {
    g_store[key] = value;
    return true;
}

TEST_F(HexfallOutputs, SettingsComeFromAndGoToTheStore) {
    const MbOutputsStore store = {store_get, store_set};
    mb_outputs_set_store(&store);
    // out_rumble is left out on purpose, to exercise the default.
    g_store = {{"out_net", 0}, {"out_lamps", 1}};
    mb_outputs_load_settings();
    EXPECT_EQ(mb_outputs_net(), 0);
    EXPECT_EQ(mb_outputs_rumble(), 1) << "the default";
    EXPECT_EQ(mb_outputs_lamps(), 1);
    setenv("BW2_RUMBLE", "0", 1);
    mb_outputs_load_settings();
    EXPECT_EQ(mb_outputs_rumble(), 0);
    unsetenv("BW2_RUMBLE");
    mb_outputs_set_net(1);
    mb_outputs_set_rumble(1);
    mb_outputs_set_lamps(0);
    EXPECT_EQ(g_store, (std::map<std::string, int>{{"out_net", 1}, {"out_lamps", 0}, {"out_rumble", 1}}));
    mb_outputs_set_store(nullptr);
    mb_outputs_set_lamps(1);  // no store: kept for the run only
    EXPECT_EQ(mb_outputs_lamps(), 1);
    // The key is known to be present from the comparison above, so this 0 is the saved value and
    // not one inserted by operator[].
    EXPECT_EQ(g_store["out_lamps"], 0);
}

}  // namespace
