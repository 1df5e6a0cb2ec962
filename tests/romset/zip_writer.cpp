/*
 * Builds zip archives in memory for the tests. zip_build passes once over the members, appending
 * each local header and its bytes to one string while the matching directory entry grows in a
 * second. The directory then goes behind the last member, followed by the optional ZIP64 records
 * and the plain end record. The fault fields change what is recorded or damage the stream, giving
 * readers archives that are wrong in a chosen way.
 */
#include "tests/romset/zip_writer.h"

#include <zlib.h>

#include <cstdio>

// Low byte first, as zip wants; bits above 16 are dropped, so 0x12345 gives 45 23. The wider
// writers build on this one.
static void put16(std::string& s, uint32_t v) {
    s.push_back((char)(v & 0xFF));
    s.push_back((char)((v >> 8) & 0xFF));
}
static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
static void put64(std::string& s, uint64_t v) {
    put32(s, (uint32_t)v);
    put32(s, (uint32_t)(v >> 32));
}

std::string deflate_raw(const std::string& data, int level) {
    z_stream zs{};
    // Negative window bits ask zlib for a bare deflate stream without its header and checksum, the
    // form zip stores.
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized from zlib's own upper bound so that a single Z_FINISH call can write the whole stream;
    // the unused tail is cut off below.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = (uInt)data.size();
    zs.next_out = (Bytef*)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string pattern_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // With seed 1, byte 0 is 0 + 1 + 13 = 14, bytes 1 to 63 are 1, byte 64 is 21 and byte 65 is 8.
    for (size_t i = 0; i < n; i++) s[i] = (char)((i / 64) * 7 + seed + (i % 64 == 0 ? seed * 13 : 0));
    return s;
}

TestMember zip_member(const std::string& name, const std::string& data, int method) {
    TestMember m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

// The fields the local header and the directory entry share, from "version needed"
// through the name length.
static void put_common(std::string& s, const TestMember& m, uint32_t crc, uint64_t csize, uint64_t size) {
    put16(s, m.zip64 ? 45 : 20);
    put16(s, m.flags);
    put16(s, (uint32_t)m.method);
    put32(s, 0);
    put32(s, crc);
    put32(s, m.zip64 ? 0xFFFFFFFFu : (uint32_t)csize);
    put32(s, m.zip64 ? 0xFFFFFFFFu : (uint32_t)size);
    put16(s, (uint32_t)m.name.size());
}

std::string zip_build(const std::vector<TestMember>& members, const TestZipOptions& opt) {
    std::string out, dir;
    for (const TestMember& m : members) {
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)m.data.data(), (uInt)m.data.size());
        if (m.crc_wrong) crc ^= 0x5A5A5A5A;
        std::string comp = m.method == 8 ? deflate_raw(m.data) : m.data;
        if (m.damage_deflate && comp.size() > 2) {
            // An invalid block type (3) in the first block header.
            comp[0] = (char)(comp[0] | 0x06);
        }
        uint64_t offset = out.size();
        // Signed addition lets a negative delta shrink the size: 100 bytes with -1 are recorded as
        // 99. The bytes themselves are still written whole.
        uint64_t size = (uint64_t)((int64_t)m.data.size() + m.size_delta);
        uint64_t csize = (uint64_t)((int64_t)comp.size() + m.comp_delta);
        uint64_t dir_offset = m.local_offset_override ? m.local_offset_override : offset;
        // Local header.
        put32(out, m.bad_local_sig ? 0x04034B51u : 0x04034B50u);
        put_common(out, m, crc, csize, size);
        std::string lextra;
        if (m.zip64) {
            // The local block carries the two sizes, 2 * 8 = 16 bytes; the directory's adds the
            // offset, hence 24.
            put16(lextra, 1);
            put16(lextra, 16);
            put64(lextra, size);
            put64(lextra, csize);
        }
        put16(out, (uint32_t)lextra.size());
        out += m.name;
        out += lextra;
        out += comp;
        // Directory entry.
        put32(dir, 0x02014B50u);
        put16(dir, 45);  // version made by
        put_common(dir, m, crc, csize, size);
        std::string extra;
        if (m.zip64) {
            // An unrelated block first: the reader takes the first block with id 1.
            put16(extra, 0x5455);
            put16(extra, 5);
            extra += std::string(5, '\x01');
            put16(extra, 1);
            put16(extra, 24);
            put64(extra, size);
            put64(extra, csize);
            put64(extra, dir_offset);
        }
        put16(dir, (uint32_t)extra.size());
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, 0);
        put32(dir, m.zip64 ? 0xFFFFFFFFu : (uint32_t)dir_offset);
        dir += m.name;
        dir += extra;
    }
    uint64_t dir_start = out.size();
    out += dir;
    uint64_t n = members.size();
    if (opt.zip64_end) {
        uint64_t rec = out.size();
        put32(out, 0x06064B50u);
        // This length leaves out the signature and itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, n);
        put64(out, n);
        put64(out, dir.size());
        put64(out, dir_start);
        put32(out, 0x07064B50u);
        put32(out, 0);
        put64(out, rec);
        put32(out, 1);
    }
    put32(out, 0x06054B50u);
    put16(out, 0);
    put16(out, 0);
    // The override wins even when ZIP64 records are written.
    uint32_t cnt = opt.count_override ? opt.count_override : (opt.zip64_end ? 0xFFFF : (uint32_t)n);
    put16(out, cnt);
    put16(out, cnt);
    put32(out, opt.zip64_end ? 0xFFFFFFFFu : (uint32_t)dir.size());
    put32(out, opt.zip64_end ? 0xFFFFFFFFu : (uint32_t)dir_start);
    put16(out, (uint32_t)opt.comment.size());
    out += opt.comment;
    return out;
}

// Leaves *out untouched when the file can't be opened; an empty file gives true and an empty
// string.
bool read_file(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}
