// A small zip writer for the tests: stored and deflated members, folders, ZIP64
// records, flags and deliberate faults.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestMember {
    std::string name;
    std::string data;          // uncompressed bytes
    int method = 0;            // 0 stored, 8 deflated; any other number stores the bytes under that method
    uint16_t flags = 0;
    bool zip64 = false;        // sizes and offset in a ZIP64 extra block (0xFFFFFFFF in the entry)
    bool crc_wrong = false;    // directory CRC differs from the data's
    int64_t size_delta = 0;    // added to the directory's uncompressed size
    int64_t comp_delta = 0;    // added to the directory's compressed size
    bool bad_local_sig = false;
    uint64_t local_offset_override = 0;  // non-zero: directory points here
    bool damage_deflate = false;         // corrupt the deflate stream
};

struct TestZipOptions {
    bool zip64_end = false;   // ZIP64 end record and locator (the plain end record holds 0xFFFF/0xFFFFFFFF)
    std::string comment;      // end-record comment
    uint16_t count_override = 0;  // non-zero: entry count in the plain end record
};

// A member with the given bytes and method; the fault fields keep their defaults.
TestMember zip_member(const std::string& name, const std::string& data, int method = 0);
std::string zip_build(const std::vector<TestMember>& members, const TestZipOptions& opt = {});
// Raw deflate of the bytes.
std::string deflate_raw(const std::string& data, int level = 6);
// Bytes that compress well but are not all alike.
std::string pattern_bytes(size_t n, uint32_t seed);
bool read_file(const std::string& path, std::string* out);
