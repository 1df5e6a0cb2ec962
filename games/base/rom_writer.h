// The test games' ROM generators write each file of a ROM folder through this one helper,
// so every generator reports a failed write the same way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool write_rom(const std::string& dir, const char* name, const std::vector<uint8_t>& data) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}
