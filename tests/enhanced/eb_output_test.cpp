// The enhanced board's polled output driver: no server with port 0, change lines in the
// debug log and one recoil per rising edge of the recoil bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_output.h"
#include "games/bw/bw_game.h"

namespace {

int occurrences(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

TEST(EbOutput, PortZeroOpensNothingAndRecoilFiresOncePerRisingEdge) {
    eb_desc = &gp_bw_descriptor;
    setenv("KVRA_OUT_PORT", "0", 1);
    setenv("KVRA_OUTDBG", "1", 1);
    testing::internal::CaptureStdout();
    const uint16_t words[] = {0, 3, 3, 3, 1, 3, 0};
    for (uint16_t w : words) eb_out_publish(w);
    eb_out_close();
    const std::string log = testing::internal::GetCapturedStdout();
    unsetenv("KVRA_OUT_PORT");
    unsetenv("KVRA_OUTDBG");
    EXPECT_EQ(log.find("outputs on tcp"), std::string::npos);
    EXPECT_EQ(log.find("not available"), std::string::npos);
    EXPECT_EQ(occurrences(log, "recoil: pad rumble"), 2) << log;
    const size_t b0 = log.find("mcuout0 = 1\r"), b1 = log.find("mcuout1 = 1\r");
    ASSERT_NE(b0, std::string::npos);
    EXPECT_LT(b0, b1) << "bit order";
    EXPECT_EQ(occurrences(log, "mcuout1 = 0\r"), 2);
}

}  // namespace
