// Online battles' glue without a socket: the NVRAM link byte across session starts, ends
// and the exit save, the slot check, the battle gate's countdown and forced Start, and the
// lead switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/older/drixo_mcu.h"
#include "boards/older/link_glue.h"
#include "boards/older/net_glue.h"
#include "boards/older/older_board.h"
#include "host/ui_backend.h"
#include "net/net_client.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Unset before and after each test, so neither the caller's environment nor a value set by
// LeadSwitch carries over into another test.
const char* const kSwitches[] = {"LV_NET_LEAD", "LV_NET_HOST", "LV_NET_DISCOVER", "LV_NET_SERVER", "LV_LINK"};

// Sums bytes 0 to 0x15 modulo 256; byte 0x16, which holds the stored sum, stays out of it.
uint8_t checksum() {
    unsigned s = 0;
    for (int i = 0; i < 0x16; i++) s += ob_board.nvram[i];
    return (uint8_t)s;
}

// Starts each test with an unlinked board, a known NVRAM image with a valid checksum, and no
// button pressed. The helpers then drive sessions and gate calls, returning whatever was printed.
class OlderNet : public testing::Test {
protected:
    void SetUp() override {
        memset(&ob_board, 0, sizeof ob_board);
        ob_board.only_cpu = -1;
        ob_board_set_prefix("LV");
        ob_link_reset_for_tests();
        ob_net_reset_for_tests();
        net_client_reset();
        for (const char* s : kSwitches) unsetenv(s);
        // The factor is odd, so the 22 bytes all differ (0x07, 0x38, 0x69 and so on) and a write
        // to the wrong one shows up in the sum.
        for (int i = 0; i < 0x16; i++) ob_board.nvram[i] = (uint8_t)(0x31 * i + 7);
        ob_board.nvram[kObNetNvramLinkByte] = 0;
        ob_board.nvram[0x12] &= 0xFE;  // left: the position write keeps the byte
        // Has to follow the two edits above, or the stored sum would not match the bytes it
        // covers.
        ob_board.nvram[0x16] = checksum();
        original_sum = ob_board.nvram[0x16];
        CaptureStdout();
        ob_net_configure();
        ob_link_standby();
        GetCapturedStdout();
        // Start is active low, so an all-zero input would count as pressed; the idle state has to
        // be set explicitly.
        ObCabinetInput idle;
        ob_drixo_input_idle(&idle);
        ob_drixo_set_input(&idle);
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        ob_net_reset_for_tests();
        ob_link_reset_for_tests();
        net_client_reset();
    }
    std::string session_start(int slot, int players = 2) {
        CaptureStdout();
        ob_net_on_session_start(slot, players);
        return GetCapturedStdout();
    }
    std::string session_end() {
        CaptureStdout();
        ob_net_on_session_end();
        return GetCapturedStdout();
    }
    // One gate call with the host's input poll before it (Start not pressed unless start).
    void gate(bool start = false) {
        // Setting a fresh input on each call wipes what the previous gate call left there, so a
        // press seen afterwards without start set was made by this gate call.
        ObCabinetInput in;
        ob_drixo_input_idle(&in);
        // Clears bit 7, the active-low Start bit that start_held() reads back.
        if (start) in.b[0] &= 0x7F;
        ob_drixo_set_input(&in);
        ob_net_battle_gate(0);
    }
    bool start_held() {
        ObCabinetInput in;
        ob_drixo_get_input(&in);
        return !(in.b[0] & 0x80);
    }
    uint8_t original_sum = 0;
};

TEST_F(OlderNet, SessionPlugsTheLinkInAndTheEndPutsTheByteBack) {
    ob_board.frame = 77;
    std::string out = session_start(0);
    EXPECT_NE(out.find("[LV] online: cabinet 0 (LEFT) of 2, link plugged in at frame 77\n"), std::string::npos) << out;
    EXPECT_EQ(ob_board.nvram[kObNetNvramLinkByte], 1);
    EXPECT_EQ(ob_board.nvram[0x16], checksum());
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_ONLINE);
    EXPECT_TRUE(ob_net_state()->linked);
    EXPECT_EQ(ob_net_state()->countdown, kObNetBattleFrames);

    // A second start without an end keeps the first saved byte (0, not the session's 1).
    out = session_start(1);
    EXPECT_NE(out.find("cabinet 1 (RIGHT) of 2"), std::string::npos) << out;
    EXPECT_EQ(ob_board.nvram[0x12] & 1, 1);
    // Ending the session puts back the link byte but not the position bit that slot 1 set.
    // Clearing it by hand makes the summed bytes those of SetUp again, so the sum can be compared
    // with original_sum.
    ob_board.nvram[0x12] &= 0xFE;

    out = session_end();
    EXPECT_EQ(out, "[LV] online: session over at frame 77, link unplugged\n");
    EXPECT_EQ(ob_board.nvram[kObNetNvramLinkByte], 0);
    EXPECT_EQ(ob_board.nvram[0x16], original_sum);
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_UNPLUGGED);
    EXPECT_FALSE(ob_net_state()->linked);
    // -1 marks that no byte is saved; 0 could not, being a valid link byte.
    EXPECT_EQ(ob_net_state()->saved_link_byte, -1);
}

TEST_F(OlderNet, QuittingMidSessionSavesTheOriginalByte) {
    // 3 differs from both SetUp's 0 and the session's 1, so the file shows which value was
    // written.
    ob_board.nvram[kObNetNvramLinkByte] = 3;
    ob_board.nvram[0x16] = checksum();
    uint8_t sum = ob_board.nvram[0x16];
    session_start(0);
    ASSERT_EQ(ob_board.nvram[kObNetNvramLinkByte], 1);
    // The restore must come before the save, otherwise the session's 1 would reach the file.
    ob_net_restore_nvram();
    TempDir dir;
    ASSERT_TRUE(ob_nvram_save((dir / "lkv.nv").c_str()));
    FILE* f = fopen((dir / "lkv.nv").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[kObNvramBytes];
    ASSERT_EQ(fread(bytes, 1, sizeof bytes, f), sizeof bytes);
    fclose(f);
    EXPECT_EQ(bytes[kObNetNvramLinkByte], 3);
    EXPECT_EQ(bytes[0x16], sum);
    // The restore neither unplugs the link nor prints; a later end has nothing to put back.
    EXPECT_EQ(ob_link_state()->mode, OB_LINK_ONLINE);
    // 9 acts as a marker: if the end still held the saved byte, it would write 3 over it.
    ob_board.nvram[kObNetNvramLinkByte] = 9;
    session_end();
    EXPECT_EQ(ob_board.nvram[kObNetNvramLinkByte], 9);
}

TEST_F(OlderNet, ASlotOutsideTheTwoCabinetsStaysAlone) {
    // With three players slot 2 is a valid seat in the session, yet it is still refused because
    // only slots 0 and 1 have a cabinet.
    for (int slot : {2, 7, -1}) {
        std::string out = session_start(slot, 3);
        char want[160];
        snprintf(want, sizeof want,
                 "[LV] online: slot %d -- Lokvar Hover links two cabinets (0 LEFT, 1 RIGHT); staying alone\n", slot);
        EXPECT_EQ(out, want);
        EXPECT_EQ(ob_board.nvram[kObNetNvramLinkByte], 0);
        EXPECT_FALSE(ob_net_state()->linked);
        EXPECT_EQ(ob_link_state()->mode, OB_LINK_UNPLUGGED);
    }
}

TEST_F(OlderNet, NobodyPressesStartSoTheGatePressesItForEightFrames) {
    session_start(0);
    // Clears text left by an earlier test, so the empty check after 29 calls means something.
    ui_osd_message("", 0);
    for (int i = 0; i < 29; i++) gate();
    EXPECT_STREQ(ui_osd_text(), "");
    gate();  // 1170 left
    EXPECT_STREQ(ui_osd_text(), "ONLINE BATTLE  -  press Start   (20 s)");
    EXPECT_EQ(ui_osd_frames(), 45);
    // 30 + 1140 calls leave 30 of 1200. Seconds are rounded up at 60 frames each: 1170 gives 19.5,
    // shown as 20, and 30 gives 0.5, shown as 1.
    for (int i = 0; i < 1140; i++) gate();  // 30 left
    EXPECT_STREQ(ui_osd_text(), "ONLINE BATTLE  -  press Start   (1 s)");
    // The call that brings the countdown to 0 only arms auto_start; the press itself begins with
    // the next call.
    for (int i = 0; i < 30; i++) {
        gate();
        EXPECT_FALSE(start_held());
    }
    EXPECT_EQ(ob_net_state()->countdown, 0);
    EXPECT_EQ(ob_net_state()->auto_start, kObNetForcedStartFrames);
    for (int i = 0; i < kObNetForcedStartFrames; i++) {
        gate();
        EXPECT_TRUE(start_held()) << "forced frame " << i;
        if (i == 0) {
            EXPECT_STREQ(ui_osd_text(), "Online battle: starting for you (Start was not pressed)");
            EXPECT_EQ(ui_osd_frames(), 180);
        }
    }
    // The forced frames are used up, so the idle input passes through unchanged.
    gate();
    EXPECT_FALSE(start_held());
}

TEST_F(OlderNet, StartPressedEndsTheCountdownAndAnUnlinkedGateDoesNothing) {
    // Without a session even a pressed Start leaves the countdown at 0.
    gate(true);
    EXPECT_EQ(ob_net_state()->countdown, 0);
    session_start(1);
    for (int i = 0; i < 5; i++) gate();
    // A real press drops the countdown from 1195 straight to 0 and leaves auto_start unarmed,
    // unlike running out.
    gate(true);
    EXPECT_EQ(ob_net_state()->countdown, 0);
    EXPECT_EQ(ob_net_state()->auto_start, 0);
    EXPECT_STREQ(ui_osd_text(), "Online battle: go! Pick your course, then wait for your opponent");
    EXPECT_EQ(ui_osd_frames(), 240);
    for (int i = 0; i < 1300; i++) gate();
    EXPECT_FALSE(start_held());
}

TEST_F(OlderNet, LeadSwitch) {
    struct Case {
        const char* value;
        // -1 stands for no lead chosen: unset, negative and non-numeric values all end there.
        long lead;
    } cases[] = {{nullptr, -1}, {"-5", -1}, {"1000", 1000}, {"3", 3}, {"junk", -1}};
    for (const Case& c : cases) {
        // The reset discards the lead of the previous case. The variable is set after it, and the
        // gate call then picks it up even with no session linked.
        ob_net_reset_for_tests();
        if (c.value) setenv("LV_NET_LEAD", c.value, 1);
        else unsetenv("LV_NET_LEAD");
        ob_net_battle_gate(0);
        EXPECT_EQ(ob_net_state()->lead, c.lead) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(OlderNet, PayloadsGoOutWholeAndComeInOnlyWhileLinked) {
    uint8_t buf[kObLinkPayloadBytes];
    // The 0xEE filler exposes any byte the fill leaves unwritten; with no session the whole
    // payload must come out as zeros.
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ob_net_fill_payload(buf), 1);
    for (uint8_t b : buf) ASSERT_EQ(b, 0);
    buf[0] = 1;
    buf[1] = 1;
    buf[2] = 0x42;
    uint32_t before = ob_link_state()->payloads_in;
    // Dropped without being counted, as no session is linked; the same bytes are counted once
    // after session_start.
    ob_net_take_payload(1, buf, 0);
    EXPECT_EQ(ob_link_state()->payloads_in, before);
    session_start(0);
    ob_net_take_payload(1, buf, 0);
    EXPECT_EQ(ob_link_state()->payloads_in, before + 1);
}

TEST_F(OlderNet, ConfigIsTheGamesOwn) {
    const NetConfig* c = ob_net_config();
    EXPECT_STREQ(c->game_tag, "lv");
    EXPECT_EQ(c->version, 1);
    EXPECT_EQ(c->capacity, 2);
    EXPECT_EQ(c->frame_size, 432);
    EXPECT_STREQ(c->env_prefix, "LV_NET");
    EXPECT_STREQ(c->session_noun, "battle");
    EXPECT_EQ(c->legacy, 0);
    // SetUp has already run ob_net_configure, so the net client's active config must show the same
    // frame size.
    EXPECT_EQ(net_config()->frame_size, 432);
    EXPECT_TRUE(ob_link_state()->net_enabled);
    EXPECT_FALSE(ob_net_autostart());  // no switch set
}

}  // namespace
