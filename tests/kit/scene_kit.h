// Scene kit: builds display lists (camera, matrix, attribute and object packets in
// polygon-RAM words), point-ROM models (object tables, groups, shade and polygon
// records) and the six files of a render dump, for renderer tests and benchmarks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace scene_kit {

constexpr uint32_t kPolyWords = 32768;
constexpr int32_t kOne = 0x7FFF;  // 1.0 in matrix words as the hardware's identity uses it

inline int32_t sext24(uint32_t v) { return (int32_t)(v << 8) >> 8; }
// A packed scaled value: 16-bit mantissa, exponent in bits 16-21.
inline int32_t packed(int mantissa, int exponent) {
    return sext24(((uint32_t)(exponent & 0x3F) << 16) | ((uint32_t)mantissa & 0xFFFF));
}

// Matrix given row by row; written column by column as the packets hold it.
struct Mat3 {
    int32_t m[3][3];
};
inline Mat3 identity() { return Mat3{{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}}; }

struct Camera {
    int shade_scale = 0, shade_offset = 0;
    int light[3] = {0, 0, 0};
    bool mirror_x = false, mirror_y = false;
    int band_base = 0;
    int centre_dx = 0, centre_dy = 0;
    int32_t focal = packed(320, 46);  // F = 320: a pixel per unit at z = 320
    // right, left, top, bottom edge words: the full 640 x 480 window with F = 320
    int32_t edges[4] = {packed(-1, 46), packed(-1, 46), packed(-3, 44), packed(-3, 44)};
    Mat3 view = identity();
};

struct DisplayList {
    std::vector<int32_t> words = std::vector<int32_t>(kPolyWords, 0);
    uint32_t pos = 0x2FF;

    // One packet of type t at pos with a link to the next; returns its address.
    uint32_t packet(int code, const std::vector<int32_t>& payload) {
        const uint32_t b = pos;
        const uint32_t t = (uint32_t)payload.size();
        set(b, code & 0xFFFF);
        set(b + 1, (int32_t)t);
        set(b + 2, 0);
        for (uint32_t i = 0; i < t; i++) set(b + 3 + i, payload[i]);
        set(b + 3 + t, (int32_t)((b + 4 + t) & 0x7FFF));
        pos = b + 4 + t;
        return b;
    }
    void set(uint32_t a, int32_t v) { words[a & 0x7FFF] = sext24((uint32_t)v & 0xFFFFFF); }
    static void put_matrix(std::vector<int32_t>& p, const Mat3& m) {
        for (int col = 0; col < 3; col++)
            for (int row = 0; row < 3; row++) p.push_back(m.m[row][col] & 0xFFFF);
    }

    uint32_t camera(const Camera& c) {
        std::vector<int32_t> p;
        p.push_back(((uint32_t)c.shade_offset << 16) | (c.shade_scale & 0xFFFF));
        p.push_back((c.light[0] & 0xFFFF) | (c.mirror_x ? 1 << 20 : 0) | (c.mirror_y ? 1 << 21 : 0));
        p.push_back((c.light[1] & 0xFFFF) | ((c.band_base & 0xFF) << 16));
        p.push_back(c.light[2] & 0xFFFF);
        p.push_back(((c.centre_dx & 0xFF) << 16) | (c.centre_dy & 0xFFF));
        p.push_back(c.focal);
        for (int i = 0; i < 4; i++) p.push_back(c.edges[i]);
        p.push_back(0);
        put_matrix(p, c.view);
        p.push_back(0);  // payload of 21; the last word is not read
        return packet(0, p);
    }
    uint32_t view_matrix(const Mat3& m) {
        std::vector<int32_t> p;
        put_matrix(p, m);
        p.push_back(0);  // payload of 10
        return packet(0, p);
    }
    uint32_t attributes(uint32_t cz, uint32_t objshift, int colour_mode) {
        std::vector<int32_t> p = {(int32_t)(cz & 0xFFFFFF), (int32_t)(objshift & 0xFFFFFF),
                                  (int32_t)((uint32_t)(colour_mode & 7) << 21)};
        p.resize(16, 0);
        return packet(0, p);
    }
    uint32_t object(int code, const Mat3& rot, int32_t tx, int32_t ty, int32_t tz) {
        std::vector<int32_t> p;
        put_matrix(p, rot);
        p.push_back(tx);
        p.push_back(ty);
        p.push_back(tz);
        p.push_back(0);  // payload of 13
        return packet(code, p);
    }
    // A packet of another type: ends the walk.
    void end() {
        set(pos, 0);
        set(pos + 1, 1);
    }
};

// Four vertices of a polygon record: texel u, v, model x, y, z.
struct PolyVertex {
    int u, v;
    int32_t x, y, z;
};

struct PolyRecord {
    int type = 23;           // 23 or 24
    int32_t flags = 0;       // bit 6 per-vertex brightness, bit 23 ends the group
    int32_t a = 0;           // bit 5 cull, bits 8-9 depth, bits 10-11 fog table
    int32_t b = 0x00FF0100;  // colour word
    int32_t c = 0;           // depth adjustment (type 24)
    int tex_format = 0, tex_bank = 0;
    int vbri[4] = {0, 0, 0, 0};
    PolyVertex v[4];
};

// Point ROM with object tables and groups, written from a cursor.
struct PointRom {
    std::vector<int32_t> words;
    uint32_t pos;
    explicit PointRom(uint32_t size = 0x40000, uint32_t first_free = 0x1000)
        : words(size, 0), pos(first_free) {}

    void set(uint32_t a, int32_t v) {
        if (a < words.size()) words[a] = sext24((uint32_t)v & 0xFFFFFF);
    }
    // The object table for code: entries (group addresses), ended by -1.
    uint32_t table(int code, const std::vector<uint32_t>& groups) {
        const uint32_t t = pos;
        set((uint32_t)code, (int32_t)t);
        for (size_t i = 0; i < groups.size(); i++) set(t + (uint32_t)i, (int32_t)groups[i]);
        set(t + (uint32_t)groups.size(), -1);
        pos = t + (uint32_t)groups.size() + 1;
        return t;
    }
    // Group builder: begin, records, then finish (writes the header word).
    uint32_t group_start = 0;
    uint32_t begin_group() {
        group_start = pos;
        pos++;
        return group_start;
    }
    void end_group(int32_t header = -1) {
        set(group_start, header >= 0 ? header : (int32_t)(pos - group_start - 1));
        set(pos, 0);  // a record of type 0 after the group
    }
    void polygon(const PolyRecord& r) {
        set(pos++, r.type);
        set(pos++, r.flags);
        set(pos++, r.a);
        set(pos++, r.b);
        if (r.type == 24) set(pos++, r.c);
        int32_t tex[8];
        for (int k = 0; k < 4; k++) {
            tex[2 * k] = r.v[k].u & 0xFFF;
            tex[2 * k + 1] = r.v[k].v & 0xFFF;
        }
        tex[0] |= (r.tex_format & 0xF) << 12;
        tex[1] |= (r.tex_bank & 0xF) << 12;
        // Bits 16-23 of data words 0-3 are the brightness of vertices 0-3.
        for (int k = 0; k < 4; k++) tex[k] |= (r.vbri[k] & 0xFF) << 16;
        for (int i = 0; i < 8; i++) set(pos + (uint32_t)i, tex[i]);
        pos += 8;
        for (int k = 0; k < 4; k++) {
            set(pos++, r.v[k].x);
            set(pos++, r.v[k].y);
            set(pos++, r.v[k].z);
        }
    }
    // Shade record: 13 appends four normals, 16 empties the table first.
    void shade(int type, const int normals[4][3], int32_t flags = 0) {
        set(pos++, type);
        set(pos++, flags);
        if (type == 16) pos += 3;
        for (int k = 0; k < 4; k++)
            for (int c = 0; c < 3; c++) set(pos++, normals[k][c] & 0xFFFF);
    }
};

// A flat square facing the eye: corners (+-h, +-h) at depth 0 in model space,
// counter-clockwise as seen from the eye (front-facing).
inline PolyRecord square(int32_t h, int bri = 0xFF) {
    PolyRecord r;
    r.b = (bri << 16) | 0x0100;
    r.v[0] = {0, 0, -h, h, 0};
    r.v[1] = {0, 255, -h, -h, 0};
    r.v[2] = {255, 255, h, -h, 0};
    r.v[3] = {255, 0, h, h, 0};
    return r;
}

// ---- Render dumps ----
struct DumpPart {
    const char* name;
    size_t size;
};
inline const DumpPart kDumpParts[6] = {{"poly", 131072}, {"pal", 98304},  {"mixer", 32768},
                                       {"czram", 32768}, {"cg", 131072},  {"tattr", 16}};

inline std::string dump_path(const std::string& dir, const char* part, int frame) {
    return dir + "/" + part + "_f" + std::to_string(frame) + ".bin";
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The six files of frame n: the poly file from the display-list words (0xFF in the
// ignored byte), the others filled with fill_byte(part index, offset). skip names a
// part left out; short_part is written one byte short.
inline bool write_dump(const std::string& dir, int frame, const std::vector<int32_t>& poly,
                       uint8_t (*fill_byte)(int part, size_t off), const char* skip = nullptr,
                       const char* short_part = nullptr) {
    for (int p = 0; p < 6; p++) {
        const DumpPart& d = kDumpParts[p];
        if (skip && std::string(skip) == d.name) continue;
        std::vector<uint8_t> bytes(d.size, 0);
        if (p == 0) {
            for (size_t i = 0; i < d.size / 4 && i < poly.size(); i++) {
                uint32_t v = (uint32_t)poly[i] & 0xFFFFFF;
                bytes[4 * i] = 0xFF;
                bytes[4 * i + 1] = (uint8_t)(v >> 16);
                bytes[4 * i + 2] = (uint8_t)(v >> 8);
                bytes[4 * i + 3] = (uint8_t)v;
            }
        } else if (fill_byte) {
            for (size_t i = 0; i < d.size; i++) bytes[i] = fill_byte(p, i);
        }
        if (short_part && std::string(short_part) == d.name) bytes.pop_back();
        if (!write_file(dump_path(dir, d.name, frame), bytes)) return false;
    }
    return true;
}

// The point ROM as three byte-plane files of one 512 KB chip each (bits 0-7, 8-15,
// 16-23 of each word), as the DSP's point-ROM loader reads them.
inline bool write_point_rom_planes(const std::string& dir, const std::vector<int32_t>& words,
                                   const char* const names[3]) {
    const size_t chip = 524288;
    for (int p = 0; p < 3; p++) {
        std::vector<uint8_t> plane(chip, 0);
        for (size_t i = 0; i < chip && i < words.size(); i++) plane[i] = (uint8_t)((uint32_t)words[i] >> (8 * p));
        if (!write_file(dir + "/" + names[p], plane)) return false;
    }
    return true;
}

// ---- Render dump contents and video ROMs with real pictures in them ----

// The five board-memory parts of a dump, as bytes, with setters for what the frame
// draw reads: palette colours, mixer gains, fog and text registers, text tiles.
struct DumpImage {
    std::vector<uint8_t> pal = std::vector<uint8_t>(98304, 0);
    std::vector<uint8_t> mixer = std::vector<uint8_t>(32768, 0);
    std::vector<uint8_t> czram = std::vector<uint8_t>(32768, 0);
    std::vector<uint8_t> cg = std::vector<uint8_t>(131072, 0);
    std::vector<uint8_t> tattr = std::vector<uint8_t>(16, 0);

    void colour(int bank, int index, uint8_t r, uint8_t g, uint8_t b) {
        const size_t i = ((size_t)(bank & 0x7F) << 8) | (size_t)(index & 0xFF);
        pal[i] = r;
        pal[32768 + i] = g;
        pal[65536 + i] = b;
    }
    // Red, green and blue gain, 0x100 = 1.0.
    void gains(int r, int g, int b) {
        const int v[3] = {r, g, b};
        for (int k = 0; k < 3; k++) {
            mixer[0x11 + 2 * k] = (uint8_t)(v[k] >> 8);
            mixer[0x12 + 2 * k] = (uint8_t)v[k];
        }
    }
    void fog_colour(int c, uint8_t r, uint8_t g, uint8_t b) {
        mixer[0x100 + (c & 3)] = r;
        mixer[0x180 + (c & 3)] = g;
        mixer[0x200 + (c & 3)] = b;
    }
    void shadow_colour(int k, uint8_t r, uint8_t g, uint8_t b) {
        mixer[8 + 3 * k] = r;
        mixer[9 + 3 * k] = g;
        mixer[10 + 3 * k] = b;
    }
    // Every density of fog table t.
    void fog_table(int t, uint8_t density) {
        for (size_t i = 0; i < 8192; i++) czram[(size_t)(t & 3) * 8192 + i] = density;
    }
    // Pixel (x, y) of 4-bit text tile `tile`.
    void text_pixel(int tile, int x, int y, int value) {
        uint8_t& b = cg[(size_t)(tile & 0x3FF) * 128 + (size_t)(y & 15) * 8 + (size_t)((x & 15) >> 1)];
        b = (x & 1) ? (uint8_t)((b & 0xF0) | (value & 15)) : (uint8_t)((b & 0x0F) | (value & 15) << 4);
    }
    void text_fill(int tile, int value) {
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) text_pixel(tile, x, y, value);
    }
    void text_map(int row, int col, int tile, int colour_hi, bool flip_x = false, bool flip_y = false) {
        const uint16_t e =
            (uint16_t)((tile & 0x3FF) | (flip_x ? 0x400 : 0) | (flip_y ? 0x800 : 0) | (colour_hi & 15) << 12);
        const size_t at = 0x1E000 + 2 * ((size_t)(row & 63) * 64 + (size_t)(col & 63));
        cg[at] = (uint8_t)(e >> 8);
        cg[at + 1] = (uint8_t)e;
    }
    void text_scroll(int x, int y) {
        tattr[0] = (uint8_t)(x >> 8);
        tattr[1] = (uint8_t)x;
        tattr[2] = (uint8_t)(y >> 8);
        tattr[3] = (uint8_t)y;
    }
    const std::vector<uint8_t>& part(int p) const {
        const std::vector<uint8_t>* parts[6] = {nullptr, &pal, &mixer, &czram, &cg, &tattr};
        return *parts[p];
    }
};

// The six files of frame n with the image's contents in the five memory parts.
inline bool write_dump(const std::string& dir, int frame, const std::vector<int32_t>& poly, const DumpImage& img) {
    if (!write_dump(dir, frame, poly, nullptr)) return false;
    for (int p = 1; p < 6; p++)
        if (!write_file(dump_path(dir, kDumpParts[p].name, frame), img.part(p))) return false;
    return true;
}

// The texture-map entry of texture bank `bank` for the tile at texel v = 16 x row,
// u = 16 x col: its 16-bit tile number in map (low byte first), its attribute nibble in attr.
inline void texture_map_cell(std::vector<uint8_t>& map, std::vector<uint8_t>& attr, int bank, int row, int col,
                             uint32_t tile, int attribute) {
    const size_t j = (size_t)(bank & 15) << 16 | (size_t)(row & 0xFF) << 8 | (size_t)(col & 0xFF);
    map[2 * j] = (uint8_t)tile;
    map[2 * j + 1] = (uint8_t)(tile >> 8);
    uint8_t& a = attr[j >> 1];
    a = (j & 1) ? (uint8_t)((a & 0xF0) | (attribute & 15)) : (uint8_t)((a & 0x0F) | (attribute & 15) << 4);
}

// Texture ROMs as the video-ROM loader reads them: eight 2 MB lanes of 16 x 16 tiles
// of 8-bit texels, the 2 MB map of 16-bit tile numbers (low byte first) and the
// 512 KB of attribute nibbles (flip row 2, flip column 4, swap 8).
struct TextureRoms {
    std::vector<uint8_t> tiles = std::vector<uint8_t>(16u << 20, 0);
    std::vector<uint8_t> map = std::vector<uint8_t>(2u << 20, 0);
    std::vector<uint8_t> attr = std::vector<uint8_t>(512u << 10, 0);

    void texel(uint32_t tile, int x, int y, uint8_t value) {
        tiles[((size_t)(tile & 0xFFFF) << 8) | (size_t)(y & 15) << 4 | (size_t)(x & 15)] = value;
    }
    void map_tile(int bank, int row, int col, uint32_t tile, int attribute = 0) {
        texture_map_cell(map, attr, bank, row, col, tile, attribute);
    }
    bool write(const std::string& dir, const char* const lanes[8], const char* map_name, const char* attr_name) const {
        const size_t lane = 2u << 20;
        for (int i = 0; i < 8; i++) {
            if (!lanes[i]) continue;
            std::vector<uint8_t> bytes(tiles.begin() + (long)(i * lane), tiles.begin() + (long)((i + 1) * lane));
            if (!write_file(dir + "/" + lanes[i], bytes)) return false;
        }
        return write_file(dir + "/" + map_name, map) && write_file(dir + "/" + attr_name, attr);
    }
};

// A gamma ROM of the straight ramp i x num / den; 1 / 1 passes every value through.
inline bool write_gamma_ramp(const std::string& path, int num = 1, int den = 1) {
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; i++) ramp[(size_t)i] = (uint8_t)(i * num / den > 255 ? 255 : i * num / den);
    return write_file(path, ramp);
}

}  // namespace scene_kit
