// The developer scripts read from the environment: LV_SPRLIST ("first[:last[:every]]")
// and LV_GLEPS ("x,y"). Both take the input up to its first NUL.
#include <cmath>
#include <cstdint>
#include <string>

#include "boards/older/host/ob_glmix.h"
#include "boards/older/ob_video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    text = text.substr(0, text.find('\0'));
    uint32_t first = 7, last = 7, every = 7;
    if (ob_video_parse_sprlist(text.c_str(), &first, &last, &every)) {
        if (last < first || every < 1) __builtin_trap();
    } else if (first != 7 || last != 7 || every != 7) {
        __builtin_trap();  // a refused text leaves the values
    }
    double x = 0.5, y = 0.25;
    if (ob_glmix_parse_eps(text.c_str(), &x, &y)) {
        if (!std::isfinite(x) || !std::isfinite(y)) __builtin_trap();
    } else if (x != 0.5 || y != 0.25) {
        __builtin_trap();
    }
    return 0;
}
