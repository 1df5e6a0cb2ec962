// Arbitrary bytes as an earlier 6809 coverage file: the reader marks only bytes inside
// the buffer, and the rewrite reads back to the same marks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boards/older/cpu/ob_m740_contract.h"
#include "boards/older/sound_board.h"

// The board's sound CPU needs a program to link; the reader runs none.
int ob_snd_prog_dispatch(ObM6809State*) { return 0; }
int32_t ob_drixo_program(ObM740State*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> cov(kObSndCovBytes), again(kObSndCovBytes);
    std::fill(cov.begin(), cov.end(), 0);
    std::fill(again.begin(), again.end(), 0);
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!f) return 0;
    ob_snd_cov_merge(f, cov.data());
    fclose(f);
    for (uint32_t b = 0; b < 8; b++)  // banked marks lie below 0x4000
        for (uint32_t off = 0x4000; off < 65536; off++)
            if (cov[b * 65536 + off]) abort();
    size_t len = 0;
    char* text = ob_snd_cov_text(cov.data(), &len);
    if (!text) return 0;
    if (len) {
        FILE* g = fmemopen(text, len, "r");
        ob_snd_cov_merge(g, again.data());
        fclose(g);
    }
    free(text);
    if (again != cov) abort();
    return 0;
}
