// Lines of the input are the arguments after the ROM folder: the --set gathering, then
// the option parser; the whole input is also an LV_SPRLIST text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "boards/older/ob_video.h"
#include "boards/older/older_main.h"
#include "platform/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    std::vector<std::string> args = {"fuzz", "roms"};
    size_t at = 0;
    while (at <= text.size() && args.size() < 64) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        args.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    unsetenv("ENG_SET");
    int argc = env_gather_set((int)args.size(), argv.data());
    ObRunOptions o{};
    ob_parse_options(argc, argv.data(), &o, "fuzz");
    uint32_t a, b, c;
    std::string z = text.substr(0, text.find('\0'));
    if (ob_video_parse_sprlist(z.c_str(), &a, &b, &c) && (b < a || c < 1)) __builtin_trap();
    return 0;
}
