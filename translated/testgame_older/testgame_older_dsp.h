// The older-board test game's two DSP programs, written with the C25 kit so that the
// internal image (drava.bin) and the translations come from one listing. Both DSPs start
// at 0 on the same image: port 15 (1 on the slave only) sends each to its own part.
//
// Master (DSP RAM at data page 0x100): waits for the 68K's go word (a data-polling loop),
// clears it, reads one point-ROM word through ports 3, 0 and 1 (port 1 twice), sends the
// 68K's direct quad through ports 12 and 11, starts the list at the head word through
// port 2, signals the list done on port 8 and counts its frames.
// Slave (on-chip words 0x60-0x63): takes each FIFO word through "get" (a port-polling
// loop on port 2, then port 0) and writes output packets: a data packet of n words as a
// packet of length n - 1, an object's two blocks as one point-RAM record packet.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/kit/c25_kit.h"

// DSP RAM words the 68K and the master share.
constexpr uint16_t kToDspGo = 0x0010;
constexpr uint16_t kToDspPromHi = 0x0011;
constexpr uint16_t kToDspPromLo = 0x0012;
constexpr uint16_t kToDspPromWord = 0x0013;  // port 0, then port 1 twice
constexpr uint16_t kToDspScratch = 0x0016;
constexpr uint16_t kToDspHead = 0x0018;
constexpr uint16_t kToDspQuad = 0x0020;      // 13 words: attribute, 4 x (x, y, z)
constexpr uint16_t kToDspList = 0x0100;
constexpr uint16_t kToDspFrames = 0x0200;    // the master's frame count
constexpr uint16_t kToDspMasterWait = 0x0012;
constexpr uint16_t kToDspSlaveGet = 0x0240;

namespace to_dsp {

// LAR AR(ar), dma.
constexpr uint16_t lar(int ar, int dma) { return (uint16_t)(0x3000 | (ar & 7) << 8 | (dma & 0x7F)); }
inline bool lar_fx(C25State* c, int32_t) {
    const uint16_t op = c25k_opcode(c);
    c->ar[(op >> 8) & 7] = c25_data_read(c, c25k_direct(c, op));
    return true;
}

inline void prologue(std::vector<C25KitInsn>& v) {
    using namespace c25op;
    v.push_back({0x0000, kDint, 0, 1, c25fx::misc});  // the reset leaves the timer interrupt on
    v.push_back({0x0001, in(0x64, 15), 0, 1, c25fx::in});
    v.push_back({0x0002, lac(0x64), 0, 1, c25fx::lac});
    v.push_back({0x0003, kBnz, 0x0200, 2, c25fx::bnz});
    v.push_back({0x0005, kB, 0x0010, 2, c25fx::b});
}

inline std::vector<C25KitInsn> master_listing() {
    using namespace c25op;
    std::vector<C25KitInsn> v;
    prologue(v);
    uint16_t a = 0x0010;
    auto one = [&](uint16_t w, C25InsnFn f) { v.push_back({a, w, 0, 1, f}), a++; };
    auto two = [&](uint16_t w, uint16_t w1, C25InsnFn f) { v.push_back({a, w, w1, 2, f}), a += 2; };
    one(kDint, c25fx::misc);
    one(ldpk(0x100), c25fx::ldpk);
    one(lac(kToDspGo), c25fx::lac);  // 0x0012: the wait loop
    two(kBnz, 0x0017, c25fx::bnz);
    two(kB, kToDspMasterWait, c25fx::b);
    one(lack(0), c25fx::lack);  // 0x0017
    one(sacl(kToDspGo), c25fx::sacl);
    one(out(kToDspPromHi, 3), c25fx::out);
    one(out(kToDspPromLo, 3), c25fx::out);
    one(in(kToDspPromWord, 0), c25fx::in);
    one(in(kToDspPromWord + 1, 1), c25fx::in);
    one(in(kToDspPromWord + 2, 1), c25fx::in);
    for (int i = 0; i < 13; i++) one(out(kToDspQuad + i, 12), c25fx::out);
    for (int edge : {11, 8}) {
        if (edge == 8) one(out(kToDspHead, 2), c25fx::out);
        one(lack(0), c25fx::lack);
        one(sacl(kToDspScratch), c25fx::sacl);
        one(out(kToDspScratch, edge), c25fx::out);
        one(lack(1), c25fx::lack);
        one(sacl(kToDspScratch), c25fx::sacl);
        one(out(kToDspScratch, edge), c25fx::out);
    }
    one(ldpk(0x104), c25fx::ldpk);  // the frame count at DSP RAM 0x0200
    one(lac(kToDspFrames & 0x7F), c25fx::lac);
    one(addk(1), c25fx::addk);
    one(sacl(kToDspFrames & 0x7F), c25fx::sacl);
    one(ldpk(0x100), c25fx::ldpk);
    two(kB, kToDspMasterWait, c25fx::b);
    return v;
}

inline std::vector<C25KitInsn> slave_listing() {
    using namespace c25op;
    constexpr int W = 0x60, J = 0x61, L = 0x62, N = 0x63;
    std::vector<C25KitInsn> v;
    prologue(v);
    auto at1 = [&](uint16_t a, uint16_t w, C25InsnFn f) { v.push_back({a, w, 0, 1, f}); };
    auto at2 = [&](uint16_t a, uint16_t w, uint16_t w1, C25InsnFn f) { v.push_back({a, w, w1, 2, f}); };
    const uint16_t get = kToDspSlaveGet;
    at2(0x0200, kCall, get, c25fx::call);  // packet head
    at2(0x0202, kBnz, 0x0220, c25fx::bnz);
    at2(0x0204, kCall, get, c25fx::call);  // parameter count + 1
    at2(0x0206, kCall, get, c25fx::call);  // the object number
    at1(0x0208, sacl(J), c25fx::sacl);
    at2(0x0209, kCall, get, c25fx::call);  // 0
    at2(0x020B, kCall, get, c25fx::call);  // point count + 1
    at1(0x020D, sacl(L), c25fx::sacl);
    at1(0x020E, out(L, 0), c25fx::out);
    at1(0x020F, out(J, 0), c25fx::out);
    at1(0x0210, lac(L), c25fx::lac);
    at1(0x0211, subk(2), c25fx::subk);
    at1(0x0212, sacl(N), c25fx::sacl);
    at2(0x0213, kB, 0x0226, c25fx::b);
    at1(0x0220, subk(1), c25fx::subk);  // data packet: length n - 1
    at1(0x0221, sacl(L), c25fx::sacl);
    at1(0x0222, out(L, 0), c25fx::out);
    at1(0x0223, lac(L), c25fx::lac);
    at1(0x0224, subk(1), c25fx::subk);
    at1(0x0225, sacl(N), c25fx::sacl);
    at1(0x0226, lar(0, N), lar_fx);  // forward N + 1 words
    at2(0x0227, kCall, get, c25fx::call);
    at1(0x0229, out(W, 0), c25fx::out);
    at2(0x022A, kBanz, 0x0227, c25fx::banz);
    at2(0x022C, kB, 0x0200, c25fx::b);
    at1(get, in(W, 2), c25fx::in);  // the wait loop
    at1(get + 1, lac(W), c25fx::lac);
    at2(get + 2, kBnz, get + 6, c25fx::bnz);
    at2(get + 4, kB, get, c25fx::b);
    at1(get + 6, in(W, 0), c25fx::in);
    at1(get + 7, lac(W), c25fx::lac);
    at1(get + 8, kRet, c25fx::misc);
    return v;
}

// The 4096-word internal image both programs run from.
inline std::vector<uint16_t> image() {
    std::vector<uint16_t> prog(65536, 0);
    C25KitProgram p;
    for (const auto& l : {master_listing(), slave_listing()}) {
        p.build(l.data(), l.size());
        p.load(prog.data());
    }
    prog.resize(4096);
    return prog;
}

}  // namespace to_dsp
