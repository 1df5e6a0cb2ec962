// Helpers for 6809 programs in the translated form: an assembler-like builder with
// labels that lays instruction bytes out in a 64 KB image and records the instruction
// starts, emitters for every opcode of the handler set and every indexed post-byte form,
// and the builder that turns an image and its starts into the 48-entry page table with
// one direct table per page, taking each start's handler and block from the opcode table.
//
//   m6809kit::Asm a;
//   a.org(0xD000).imm16(op::LDS_IMM, 0xA000).label("idle");
//   a.ext(op::LDA_EXT, 0x8000).rel(op::BEQ, "idle");
//   m6809kit::Program prog;
//   m6809kit::build(&prog, a);   // refuses a start whose bytes are not in the table
//   ... ob_m6809_dispatch(s, &prog.table)
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "boards/older/cpu/ob_m6809.h"
#include "tests/kit/kit8.h"

namespace m6809kit {

// Opcodes of the handler set, named after their handlers.
namespace op {
enum : uint16_t {
    ADCA_IMM = 0x89, ADCB_IMM = 0xC9, ADDA_IMM = 0x8B, ADDA_DIR = 0x9B, ADDA_IDX = 0xAB,
    ADDA_EXT = 0xBB, ADDB_IMM = 0xCB, ADDB_DIR = 0xDB, ADDB_IDX = 0xEB, ADDD_IMM = 0xC3,
    ADDD_DIR = 0xD3, ADDD_IDX = 0xE3, ADDD_EXT = 0xF3, ANDA_IMM = 0x84, ANDA_EXT = 0xB4,
    ANDB_IMM = 0xC4, ANDB_IDX = 0xE4, ANDCC_IMM = 0x1C, ASL_DIR = 0x08, BITA_IMM = 0x85,
    BITB_IMM = 0xC5, CLR_DIR = 0x0F, CLR_IDX = 0x6F, CLR_EXT = 0x7F, CMPA_IMM = 0x81,
    CMPA_DIR = 0x91, CMPA_IDX = 0xA1, CMPB_IMM = 0xC1, CMPB_DIR = 0xD1, CMPU_IDX = 0x11A3,
    CMPX_IMM = 0x8C, CMPY_IMM = 0x108C, DEC_DIR = 0x0A, DEC_IDX = 0x6A, DEC_EXT = 0x7A,
    INC_DIR = 0x0C, INC_IDX = 0x6C, INC_EXT = 0x7C, JMP_EXT = 0x7E, JSR_IDX = 0xAD,
    JSR_EXT = 0xBD, LDA_IMM = 0x86, LDA_DIR = 0x96, LDA_IDX = 0xA6, LDA_EXT = 0xB6,
    LDB_IMM = 0xC6, LDB_DIR = 0xD6, LDB_IDX = 0xE6, LDB_EXT = 0xF6, LDD_IMM = 0xCC,
    LDD_DIR = 0xDC, LDD_IDX = 0xEC, LDD_EXT = 0xFC, LDS_IMM = 0x10CE, LDU_IMM = 0xCE,
    LDU_DIR = 0xDE, LDU_IDX = 0xEE, LDX_IMM = 0x8E, LDX_DIR = 0x9E, LDX_IDX = 0xAE,
    LDX_EXT = 0xBE, LDY_IMM = 0x108E, LDY_DIR = 0x109E, LDY_IDX = 0x10AE, LEAS_IDX = 0x32,
    LEAU_IDX = 0x33, LEAX_IDX = 0x30, LEAY_IDX = 0x31, NEG_DIR = 0x00, ORA_IMM = 0x8A,
    ORA_DIR = 0x9A, ORA_IDX = 0xAA, ORA_EXT = 0xBA, ORB_IMM = 0xCA, ORB_DIR = 0xDA,
    STA_DIR = 0x97, STA_IDX = 0xA7, STA_EXT = 0xB7, STB_DIR = 0xD7, STB_IDX = 0xE7,
    STD_DIR = 0xDD, STD_IDX = 0xED, STD_EXT = 0xFD, STU_IDX = 0xEF, STX_DIR = 0x9F,
    STX_IDX = 0xAF, STY_DIR = 0x109F, SUBA_IMM = 0x80, SUBA_DIR = 0x90, SUBA_IDX = 0xA0,
    SUBB_IMM = 0xC0, SUBB_DIR = 0xD0, SUBB_IDX = 0xE0, SUBB_EXT = 0xF0, SUBD_DIR = 0x93,
    SUBD_IDX = 0xA3, TST_DIR = 0x0D, TST_IDX = 0x6D, TST_EXT = 0x7D, NEGA = 0x40, COMA = 0x43,
    LSRA = 0x44, ASRA = 0x47, ASLA = 0x48, ROLA = 0x49, INCA = 0x4C, TSTA = 0x4D, CLRA = 0x4F,
    NEGB = 0x50, COMB = 0x53, RORB = 0x56, ASLB = 0x58, DECB = 0x5A, TSTB = 0x5D, CLRB = 0x5F,
    BRA = 0x20, BHI = 0x22, BLS = 0x23, BCC = 0x24, BCS = 0x25, BNE = 0x26, BEQ = 0x27,
    BPL = 0x2A, BMI = 0x2B, LBNE = 0x1026, LBPL = 0x102A, BSR = 0x8D, RTS = 0x39, RTI = 0x3B,
    EXG = 0x1E, TFR = 0x1F, ABX = 0x3A, MUL = 0x3D, PSHS = 0x34, PULS = 0x35,};
}  // namespace op

// Index registers of a post-byte (bits 6-5).
enum Reg : uint8_t { X = 0, Y = 1, U = 2, S = 3 };

// One indexed operand: the post-byte and its offset bytes.
struct Idx {
    uint8_t post;
    uint8_t off[2];
    int n;
};
namespace idx {
inline uint8_t rr(Reg r) { return (uint8_t)(r << 5); }
inline uint8_t ind(bool i) { return i ? 0x10 : 0; }
inline Idx off5(Reg r, int n) { return {(uint8_t)(rr(r) | (n & 0x1F)), {0, 0}, 0}; }  // n,R (-16..15)
inline Idx inc1(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x0), {0, 0}, 0}; }  // ,R+
inline Idx inc2(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x1), {0, 0}, 0}; }  // ,R++
inline Idx dec1(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x2), {0, 0}, 0}; }  // ,-R
inline Idx dec2(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x3), {0, 0}, 0}; }  // ,--R
inline Idx zero(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x4), {0, 0}, 0}; }  // ,R
inline Idx breg(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x5), {0, 0}, 0}; }  // B,R
inline Idx areg(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x6), {0, 0}, 0}; }  // A,R
inline Idx off8(Reg r, int n, bool i = false) {
    return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x8), {(uint8_t)n, 0}, 1};
}
inline Idx off16(Reg r, int n, bool i = false) {
    return {(uint8_t)(0x80 | rr(r) | ind(i) | 0x9), {(uint8_t)(n >> 8), (uint8_t)n}, 2};
}
inline Idx dreg(Reg r, bool i = false) { return {(uint8_t)(0x80 | rr(r) | ind(i) | 0xB), {0, 0}, 0}; }  // D,R
inline Idx pcr8(int n, bool i = false) { return {(uint8_t)(0x8C | ind(i)), {(uint8_t)n, 0}, 1}; }
inline Idx pcr16(int n, bool i = false) { return {(uint8_t)(0x8D | ind(i)), {(uint8_t)(n >> 8), (uint8_t)n}, 2}; }
// [n]: the word at n (0x9F); plain form 0x8F uses n itself.
inline Idx ext(uint16_t a, bool i = true) { return {(uint8_t)(0x8F | ind(i)), {(uint8_t)(a >> 8), (uint8_t)a}, 2}; }
// Any post-byte as given (illegal forms included), with the offset bytes it calls for.
inline Idx raw(uint8_t post, uint16_t offset = 0) {
    int n = ob_m6809_postbyte_offset_len(post);
    Idx r{post, {0, 0}, n};
    if (n == 1) r.off[0] = (uint8_t)offset;
    if (n == 2) r.off[0] = (uint8_t)(offset >> 8), r.off[1] = (uint8_t)offset;
    return r;
}
}  // namespace idx

using kit8::Target;

class Asm : public kit8::Image {
public:
    Asm() : Image("6809") {}
    Asm& org(uint16_t a) { pc_ = a; return *this; }
    Asm& label(const std::string& name) { labels_[name] = pc_; return *this; }

    Asm& inh(uint16_t o) { return emit(o, OB_M6809_INH, {}); }
    Asm& imm8(uint16_t o, uint8_t v) { return emit(o, OB_M6809_IMM8, {v}); }
    Asm& imm16(uint16_t o, uint16_t v) { return emit(o, OB_M6809_IMM16, {(uint8_t)(v >> 8), (uint8_t)v}); }
    Asm& dir(uint16_t o, uint8_t d) { return emit(o, OB_M6809_DIR, {d}); }
    Asm& ext(uint16_t o, Target t) {
        fix(t, kit8::kWordBe, pc_ + oplen(o));
        return emit(o, OB_M6809_EXT, {(uint8_t)(t.addr >> 8), (uint8_t)t.addr});
    }
    Asm& idx(uint16_t o, Idx x) {
        std::vector<uint8_t> b = {x.post};
        for (int i = 0; i < x.n; i++) b.push_back(x.off[i]);
        return emit(o, OB_M6809_IDX, b);
    }
    // TFR/EXG (register byte: source << 4 | destination), PSHS/PULS (mask).
    Asm& reg(uint16_t o, uint8_t v) { return emit(o, OB_M6809_REG, {v}); }
    // Short or long branch, by the opcode's mode.
    Asm& rel(uint16_t o, Target t) {
        const ObM6809OpInfo* r = find(o);
        if (r && r->mode == OB_M6809_REL16) {
            fix(t, kit8::kRel16Be, pc_ + 2, (uint16_t)(pc_ + 4));
            uint16_t off = (uint16_t)(t.addr - (pc_ + 4));
            return emit(o, OB_M6809_REL16, {(uint8_t)(off >> 8), (uint8_t)off});
        }
        return emit(o, OB_M6809_REL8, {rel8(t, pc_ + 1, (uint16_t)(pc_ + 2), o)});
    }
    // Data: a big-endian word (vectors); not an instruction start.
    Asm& word(uint16_t at, Target t) {
        fix(t, kit8::kWordBe, at);
        put_word(at, t.addr, true);
        return *this;
    }

private:
    static const ObM6809OpInfo* find(uint16_t o) {
        uint8_t b[2] = {(uint8_t)(o > 0xFF ? o >> 8 : o), (uint8_t)o};
        return ob_m6809_op_find(b);
    }
    static int oplen(uint16_t o) { return o > 0xFF ? 2 : 1; }
    Asm& emit(uint16_t o, ObM6809Mode mode, std::vector<uint8_t> operand) {
        const ObM6809OpInfo* r = find(o);
        if (!r || r->opcode != o) kit8::fail(cpu_, "not in the handler set", o, pc_);
        if (r->mode != mode) kit8::fail(cpu_, "wrong mode for this opcode", o, pc_);
        std::vector<uint8_t> bytes;
        if (o > 0xFF) bytes.push_back((uint8_t)(o >> 8));
        bytes.push_back((uint8_t)o);
        bytes.insert(bytes.end(), operand.begin(), operand.end());
        start(bytes);
        return *this;
    }
};

// A translated program built from an image: the 48-entry page table pointing at one
// direct table per translated page. Keep it in place once built (it points into itself).
struct Program {
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    std::vector<ObM6809Insn> insns[kObM6809Pages];
    ObM6809Page pages[kObM6809Pages] = {};
    ObM6809Program table = {};
    int count = 0;  // instruction starts
};

// Builds prog from a 64 KB image and its instruction starts. Refuses, with one line
// naming the address, a start outside 0xD000-0xFFFF, listed twice, or whose bytes are
// not an opcode of the handler set. prog is left empty when refused.
inline bool build(Program* prog, const std::vector<uint8_t>& image, const std::vector<uint16_t>& starts) {
    for (auto& v : prog->insns) v.clear();
    for (auto& p : prog->pages) p = ObM6809Page{};
    prog->table = ObM6809Program{};
    prog->count = 0;
    if (image.size() < 0x10000) {
        fprintf(stderr, "[KIT] 6809 image of %zu bytes, not 64 KB\n", image.size());
        return false;
    }
    std::map<uint16_t, ObM6809Insn> found;
    for (uint16_t a : starts) {
        if (a < 0xD000) {
            fprintf(stderr, "[KIT] 6809 instruction start %04X lies outside 0xD000-0xFFFF\n", a);
            return false;
        }
        uint8_t b[5] = {};
        for (int i = 0; i < 5 && a + i <= 0xFFFF; i++) b[i] = image[a + i];
        const ObM6809OpInfo* r = ob_m6809_op_find(b);
        if (!r) {
            fprintf(stderr, "[KIT] no 6809 handler for the bytes %02X %02X at %04X\n", b[0], b[1], a);
            return false;
        }
        int len = ob_m6809_insn_length(b);
        ObM6809Insn in{r->fn, {}};
        for (int i = 0; i < len && a + i <= 0xFFFF; i++) in.bytes[i] = b[i];
        if (!found.emplace(a, in).second) {
            fprintf(stderr, "[KIT] 6809 instruction start %04X listed twice\n", a);
            return false;
        }
    }
    for (const auto& [a, in] : found) {
        int pg = (a >> 8) - kObM6809FirstPage;
        ObM6809Page& p = prog->pages[pg];
        if (prog->insns[pg].empty()) p.first = a;
        p.last = a;
        prog->insns[pg].resize((size_t)(a - p.first + 1));
        prog->insns[pg][a - p.first] = in;
    }
    for (int pg = 0; pg < kObM6809Pages; pg++) {
        if (prog->insns[pg].empty()) continue;
        prog->pages[pg].insns = prog->insns[pg].data();
        prog->table.pages[pg] = &prog->pages[pg];
    }
    prog->count = (int)found.size();
    return true;
}
// The same from a sound ROM image, whose first 16 KB bank is the fixed window 0xC000-0xFFFF.
inline bool build_from_rom(Program* prog, const std::vector<uint8_t>& rom, const std::vector<uint16_t>& starts) {
    std::vector<uint8_t> view(0x10000);
    for (size_t i = 0; i < 0x4000 && i < rom.size(); i++) view[0xC000 + i] = rom[i];
    return build(prog, view, starts);
}
inline bool build(Program* prog, Asm& a) {
    a.finish();
    return build(prog, a.image(), a.starts());
}

using Bus = kit8::Bus;

}  // namespace m6809kit
