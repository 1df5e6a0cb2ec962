// Helpers for small M37702 sound programs in tests: an assembler-like builder that lays
// instruction bytes out at addresses and records, for each one, the translation the
// driver runs (address, M/X, bytes, prefix, RAM check), plus a flat 16 MB test bus and a
// bus-fetch step for driving the executor without a translation.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "sound/m37702_exec.h"
#include "sound/m37702_internal.h"
#include "sound/m37702_state.h"
#include "sound/sound_driver.h"

namespace m377kit {

// Group-1 bases and low parts, for building opcodes by operation and mode.
enum : uint8_t { ORA = 0x00, AND = 0x20, EOR = 0x40, ADC = 0x60, STA = 0x80, LDA = 0xA0, CMP = 0xC0, SBC = 0xE0 };
enum : uint8_t {
    DIRX_IND = 0x01, SR = 0x03, DIR = 0x05, DIR_LONG = 0x07, IMM = 0x09, ABS = 0x0D, LONG = 0x0F,
    DIR_IND_Y = 0x11, DIR_IND = 0x12, SR_IND_Y = 0x13, DIRX = 0x15, DIR_LONG_Y = 0x17, ABSY = 0x19,
    ABSX = 0x1D, LONGX = 0x1F,
};

class Asm {
public:
    // Next instruction address and the M/X state it is decoded under.
    Asm& org(uint32_t addr) { pc_ = addr & 0xFFFFFF; return *this; }
    Asm& mode(bool m, bool x) { mx_ = (m ? 2 : 0) | (x ? 1 : 0); return *this; }
    uint32_t here() const { return pc_; }
    bool m8() const { return (mx_ & 2) != 0; }
    bool x8() const { return (mx_ & 1) != 0; }

    // One instruction, exactly as given (a leading 0x42 is the B prefix).
    Asm& raw(std::initializer_list<uint8_t> b) { return emit(std::vector<uint8_t>(b)); }
    Asm& raw(const std::vector<uint8_t>& b) { return emit(b); }
    // Opcode with an immediate of M or X width (B prefix on request).
    Asm& imm_m(uint8_t op, uint16_t v, bool b = false) { return emit(with_imm(b, op, v, m8())); }
    Asm& imm_x(uint8_t op, uint16_t v) { return emit(with_imm(false, op, v, x8())); }
    Asm& op1(uint8_t op, uint8_t d, bool b = false) { return emit(pre(b, {op, d})); }
    Asm& op2(uint8_t op, uint16_t a, bool b = false) { return emit(pre(b, {op, (uint8_t)a, (uint8_t)(a >> 8)})); }
    Asm& op3(uint8_t op, uint32_t l, bool b = false) {
        return emit(pre(b, {op, (uint8_t)l, (uint8_t)(l >> 8), (uint8_t)(l >> 16)}));
    }
    Asm& op0(uint8_t op, bool b = false) { return emit(pre(b, {op})); }
    // Relative branch to an absolute target in the same bank.
    Asm& branch(uint8_t op, uint32_t target) {
        return emit({op, (uint8_t)(int8_t)((int32_t)(target & 0xFFFF) - (int32_t)((pc_ + 2) & 0xFFFF))});
    }
    // A few named forms used throughout the tests.
    Asm& lda_imm(uint16_t v, bool b = false) { return imm_m(0xA9, v, b); }
    Asm& lda_dir(uint8_t d, bool b = false) { return op1(0xA5, d, b); }
    Asm& sta_dir(uint8_t d, bool b = false) { return op1(0x85, d, b); }
    Asm& sta_abs(uint16_t a, bool b = false) { return op2(0x8D, a, b); }
    Asm& ldx_imm(uint16_t v) { return imm_x(0xA2, v); }
    Asm& beq(uint32_t t) { return branch(0xF0, t); }
    Asm& bne(uint32_t t) { return branch(0xD0, t); }
    Asm& bra(uint32_t t) { return branch(0x80, t); }
    Asm& jmp(uint16_t a) { return op2(0x4C, a); }
    Asm& nop() { return op0(0xEA); }
    Asm& wit() { return op0(0xCB); }
    Asm& sep(uint8_t v) { return op1(0xE2, v); }
    Asm& clp(uint8_t v) { return op1(0xC2, v); }
    Asm& ldm_dir(uint8_t d, uint16_t v) {
        std::vector<uint8_t> b = {0x64, d, (uint8_t)v};
        if (!m8()) b.push_back((uint8_t)(v >> 8));
        return emit(b);
    }
    Asm& rti() { return op0(0x40); }

    // Sorted translation table; valid while this Asm lives and is not changed.
    SndXlatTable table() {
        std::stable_sort(xl_.begin(), xl_.end(), [](const SndXlat& a, const SndXlat& b) {
            return a.addr != b.addr ? a.addr < b.addr : a.mx < b.mx;
        });
        return SndXlatTable{xl_.data(), (int32_t)xl_.size()};
    }
    // Every byte laid out, for copying into the test's memories.
    template <class Poke>
    void load(Poke poke) const {
        for (const auto& b : image_) poke(b.first, b.second);
    }
    const std::vector<SndXlat>& translations() const { return xl_; }

private:
    std::vector<uint8_t> pre(bool b, std::initializer_list<uint8_t> rest) {
        std::vector<uint8_t> v;
        if (b) v.push_back(0x42);
        v.insert(v.end(), rest);
        return v;
    }
    std::vector<uint8_t> with_imm(bool b, uint8_t op, uint16_t v, bool narrow) {
        std::vector<uint8_t> out = pre(b, {op, (uint8_t)v});
        if (!narrow) out.push_back((uint8_t)(v >> 8));
        return out;
    }
    Asm& emit(const std::vector<uint8_t>& b) {
        SndXlat x{};
        x.addr = pc_;
        x.mx = (uint8_t)mx_;
        x.len = (uint8_t)std::min<size_t>(b.size(), sizeof x.bytes);
        x.prefixed = !b.empty() && b[0] == 0x42;
        x.checked = pc_ < 0xC000;
        x.opcode = b.size() > x.prefixed ? b[x.prefixed] : 0;
        memcpy(x.bytes, b.data(), x.len);
        xl_.push_back(x);
        for (size_t i = 0; i < b.size(); i++) image_.push_back({(pc_ + (uint32_t)i) & 0xFFFFFF, b[i]});
        pc_ = (pc_ + (uint32_t)b.size()) & 0xFFFFFF;
        return *this;
    }
    uint32_t pc_ = 0;
    int mx_ = 2;
    std::vector<SndXlat> xl_;
    std::vector<std::pair<uint32_t, uint8_t>> image_;
};

// A flat 24-bit memory behind the CPU's board callbacks, with write logging.
struct FlatBus {
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    bool log_writes = false;
    static uint8_t read(void* u, uint32_t a) { return static_cast<FlatBus*>(u)->mem[a & 0xFFFFFF]; }
    static void write(void* u, uint32_t a, uint8_t v) {
        auto* b = static_cast<FlatBus*>(u);
        b->mem[a & 0xFFFFFF] = v;
        if (b->log_writes) b->writes.push_back({a, v});
    }
    void attach(M377State* s) { m377_init(s, read, write, this); }
    void poke(uint32_t a, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[a++ & 0xFFFFFF] = b;
    }
    uint16_t word(uint32_t a) const { return (uint16_t)(mem[a & 0xFFFFFF] | mem[(a + 1) & 0xFFFFFF] << 8); }
};

// One instruction fetched from the bus at PG:PC, prefix included, the way the driver
// runs it (opcode fetch + 1 base cycle, then the executor). Returns m377_execute's result.
inline int step(M377State* s) { return m377i_step(s); }

// ---- A sound program for the test game ----
// After reset (M and X set) it clears X, starts timer A0 at one interrupt every 1024
// cycles (reload 63, 16 cycles a count, level 3), keys PCM voice 0 on as a noise voice
// at half volume and waits in the base board's idle loop at 0xC0DD. Each timer
// interrupt counts in internal RAM byte 0x90 and writes the count into voice 0's front
// volume (PCM register 0), so the chip's output follows the sound CPU's timer.
constexpr uint16_t kTgSoundReset = 0xC000;
constexpr uint16_t kTgSoundTimerHandler = 0xC200;
constexpr uint8_t kTgSoundCounter = 0x90;

inline void pcm_word(Asm& a, uint16_t reg, uint16_t value) {
    a.lda_imm(value & 0xFF).sta_abs((uint16_t)(0x2000 + 2 * reg));
    a.lda_imm(value >> 8).sta_abs((uint16_t)(0x2001 + 2 * reg));
}

inline void testgame_sound_program(Asm& a) {
    a.org(kTgSoundReset).mode(true, true).clp(0x10).mode(true, false);
    a.lda_imm(0x3F).sta_dir(0x46).lda_imm(0x00).sta_dir(0x47);  // timer A0 reload 63
    a.lda_imm(0x40).sta_dir(0x56);                             // 16 cycles a count
    a.lda_imm(0x03).sta_dir(0x75);                             // level 3
    pcm_word(a, 0, 0x8080);   // voice 0 front volume
    pcm_word(a, 2, 0x4000);   // frequency
    pcm_word(a, 3, 0x4010);   // key on, noise
    pcm_word(a, 0x202, 0);    // key pass
    a.op0(0x58);              // CLI
    a.lda_imm(0x01).sta_dir(0x40);  // start timer A0
    a.jmp(0xC0DD);
    a.org(0xC0DD).lda_dir(0x81).beq(0xC0DD);
    a.org(kTgSoundTimerHandler).op1(0xE6, kTgSoundCounter);  // INC dp
    a.lda_dir(kTgSoundCounter).sta_abs(0x2000).sta_abs(0x2001);  // volume = count, both sides
    a.rti();
}

// The 16 KB internal ROM image ("solka.bin"): the program's bytes at 0xC000-0xFFFF,
// then the reset vector and the given (vector address, handler) pairs.
inline std::vector<uint8_t> internal_rom_image(const Asm& a, uint16_t reset,
                                               std::initializer_list<std::pair<uint16_t, uint16_t>> vectors) {
    std::vector<uint8_t> rom(0x4000);
    a.load([&](uint32_t at, uint8_t b) {
        if (at >= 0xC000 && at <= 0xFFFF) rom[at - 0xC000] = b;
    });
    auto put = [&](uint16_t at, uint16_t v) {
        rom[at - 0xC000] = (uint8_t)v;
        rom[at - 0xC000 + 1] = (uint8_t)(v >> 8);
    };
    put(0xFFFE, reset);
    for (const auto& v : vectors) put(v.first, v.second);
    return rom;
}

}  // namespace m377kit
