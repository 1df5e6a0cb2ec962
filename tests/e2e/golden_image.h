// Golden pictures: PPM images kept gzip-compressed beside the tests, compared pixel by
// pixel with a tolerance per channel (rasterisers may differ by a value or two).
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The whole file, uncompressed; empty when it cannot be read.
inline std::string read_gz(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    gzclose(f);
    return out;
}

inline bool write_gz(const std::string& path, const std::string& data) {
    gzFile f = gzopen(path.c_str(), "wb9");
    if (!f) return false;
    const bool ok = data.empty() || gzwrite(f, data.data(), (unsigned)data.size()) == (int)data.size();
    return gzclose(f) == Z_OK && ok;
}

// Size of a binary PPM's header ("P6", width, height, maximum, each followed by one
// whitespace byte), or 0 when the text is not one.
inline size_t ppm_header_size(const std::string& ppm) {
    if (ppm.compare(0, 2, "P6") != 0) return 0;
    size_t at = 2;
    for (int field = 0; field < 3; field++) {
        while (at < ppm.size() && std::strchr(" \t\r\n", ppm[at])) at++;
        const size_t start = at;
        while (at < ppm.size() && ppm[at] >= '0' && ppm[at] <= '9') at++;
        if (at == start || at >= ppm.size()) return 0;
    }
    return at + 1;
}

// Pixels of a PPM picture that differ from the golden one by more than `tol` in any
// channel; SIZE_MAX when the golden is missing or the headers (size) differ.
inline size_t golden_diff(const std::string& got, const std::string& golden_path, int tol = 2) {
    const std::string want = read_gz(golden_path);
    const size_t head = ppm_header_size(want);
    if (head == 0 || got.size() != want.size() || got.compare(0, head, want, 0, head) != 0) return SIZE_MAX;
    size_t diff = 0;
    for (size_t i = head; i + 3 <= got.size(); i += 3) {
        bool off = false;
        for (size_t c = 0; c < 3; c++) off |= std::abs((int)(uint8_t)got[i + c] - (int)(uint8_t)want[i + c]) > tol;
        diff += off;
    }
    return diff;
}

// ENG_UPDATE_GOLDEN=1: the tests write their pictures as the new golden images.
inline bool golden_update_wanted() {
    const char* v = std::getenv("ENG_UPDATE_GOLDEN");
    return v && std::strcmp(v, "1") == 0;
}
