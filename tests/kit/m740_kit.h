// Helpers for M740 programs in the translated form: an assembler-like builder with labels
// that lays instruction bytes out in a 64 KB image and records the instruction starts,
// emitters for every opcode of the handler set, handlers with one instruction's bytes
// built in, and the builder of the dense table from 0x8100 that ob_m740_run dispatches
// through, taking each start's handler from the opcode table.
//
//   m740kit::Asm a;
//   a.org(0x8100).imm(op::LDX_IMM, 0xFF).imp(op::TXS).label("idle").abs(op::JMP_ABS, "idle");
//   a.vector(0xFFFE, 0x8100);
//   m740kit::Program prog;
//   m740kit::build(&prog, a, {m740kit::fixed_entry<ob_m740_op_ora_abs, 0x0D, 0x00, 0x50>()});
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "boards/older/cpu/ob_m740.h"
#include "tests/kit/kit8.h"

namespace m740kit {

// Opcodes of the handler set, named after their handlers.
namespace op {
enum : uint8_t {
    ORA_ZP = 0x05, ASL_ZP = 0x06, ORA_IMM = 0x09, ASL_A = 0x0A, SEB0_A = 0x0B, ORA_ABS = 0x0D,
    BPL = 0x10, CLT = 0x12, ORA_ZPX = 0x15, CLC = 0x18, CLB0_A = 0x1B, JSR_ABS = 0x20,
    AND_ZP = 0x25, AND_IMM = 0x29, AND_ABS = 0x2D, SEB1_ZP = 0x2F, BMI = 0x30, SET = 0x32,
    AND_ZPX = 0x35, SEC = 0x38, INC_A = 0x3A, LDM_ZP = 0x3C, CLB1_ZP = 0x3F, RTI = 0x40,
    EOR_ZP = 0x45, LSR_ZP = 0x46, PHA = 0x48, EOR_IMM = 0x49, LSR_A = 0x4A, JMP_ABS = 0x4C,
    SEB2_ZP = 0x4F, EOR_ZPX = 0x55, CLI = 0x58, CLB2_ZP = 0x5F, RTS = 0x60, ADC_ZP = 0x65,
    PLA = 0x68, ADC_IMM = 0x69, SEB3_ZP = 0x6F, ADC_INDY = 0x71, SEI = 0x78, CLB3_ZP = 0x7F,
    BRA = 0x80, STA_INDX = 0x81, STA_ZP = 0x85, STX_ZP = 0x86, DEY = 0x88, TXA = 0x8A,
    STA_ABS = 0x8D, SEB4_ZP = 0x8F, BCC = 0x90, STA_ZPX = 0x95, TYA = 0x98, TXS = 0x9A,
    STA_ABSX = 0x9D, CLB4_ZP = 0x9F, LDY_IMM = 0xA0, LDA_INDX = 0xA1, LDX_IMM = 0xA2,
    LDA_ZP = 0xA5, LDX_ZP = 0xA6, TAY = 0xA8, LDA_IMM = 0xA9, TAX = 0xAA, LDA_ABS = 0xAD,
    SEB5_ZP = 0xAF, BCS = 0xB0, JMP_IND = 0xB2, LDA_ZPX = 0xB5, LDA_ABSX = 0xBD,
    CLB5_ZP = 0xBF, CPY_IMM = 0xC0, CMP_IMM = 0xC9, DEX = 0xCA, CMP_ABS = 0xCD, BNE = 0xD0,
    CMP_ZPX = 0xD5, DEC_ZPX = 0xD6, CLD = 0xD8, CPX_IMM = 0xE0, SBC_ZP = 0xE5, INC_ZP = 0xE6,
    INX = 0xE8, SBC_IMM = 0xE9, INC_ABS = 0xEE, BEQ = 0xF0, INC_ZPX = 0xF6, SED = 0xF8,
    SBC_ABSX = 0xFD,};
}  // namespace op

constexpr uint16_t kBase = 0x8100;

// A handler with one instruction's bytes built in: the general handler given those bytes.
template <ObM740Handler FN, uint8_t OP, uint8_t B1 = 0, uint8_t B2 = 0, uint8_t B3 = 0>
void fixed(ObM740State* s) {
    static constexpr uint8_t kBytes[4] = {OP, B1, B2, B3};
    FN(s, kBytes);
}
struct FixedEntry {
    ObM740FixedHandler fn;
    ObM740Handler general;
    uint8_t bytes[4];
};
template <ObM740Handler FN, uint8_t OP, uint8_t B1 = 0, uint8_t B2 = 0, uint8_t B3 = 0>
FixedEntry fixed_entry() {
    return FixedEntry{&fixed<FN, OP, B1, B2, B3>, FN, {OP, B1, B2, B3}};
}

using kit8::Target;

class Asm : public kit8::Image {
public:
    Asm() : Image("M740") {}
    Asm& org(uint16_t a) { pc_ = a; return *this; }
    Asm& label(const std::string& name) { labels_[name] = pc_; return *this; }

    Asm& imp(uint8_t o) { return emit(o, OB_M740_IMP, {}); }
    Asm& imm(uint8_t o, uint8_t v) { return emit(o, OB_M740_IMM, {v}); }
    Asm& zp(uint8_t o, uint8_t z) { return emit(o, OB_M740_ZP, {z}); }
    Asm& zpx(uint8_t o, uint8_t z) { return emit(o, OB_M740_ZPX, {z}); }
    Asm& indx(uint8_t o, uint8_t z) { return emit(o, OB_M740_INDX, {z}); }
    Asm& indy(uint8_t o, uint8_t z) { return emit(o, OB_M740_INDY, {z}); }
    Asm& ind(uint8_t o, uint8_t z) { return emit(o, OB_M740_IND, {z}); }
    Asm& ldm(uint8_t v, uint8_t z) { return emit(op::LDM_ZP, OB_M740_IMMZP, {v, z}); }
    Asm& abs(uint8_t o, Target t) {
        fix(t, kit8::kWordLe, pc_ + 1);
        return emit(o, OB_M740_ABS, {(uint8_t)t.addr, (uint8_t)(t.addr >> 8)});
    }
    Asm& absx(uint8_t o, uint16_t a) { return emit(o, OB_M740_ABSX, {(uint8_t)a, (uint8_t)(a >> 8)}); }
    // Branch: the offset counts from the instruction's address + 2.
    Asm& rel(uint8_t o, Target t) { return emit(o, OB_M740_REL, {rel8(t, pc_ + 1, (uint16_t)(pc_ + 2), o)}); }
    // Data: a little-endian word (vectors); not an instruction start.
    Asm& vector(uint16_t at, Target t) {
        fix(t, kit8::kWordLe, at);
        put_word(at, t.addr, false);
        return *this;
    }

private:
    Asm& emit(uint8_t o, ObM740Mode mode, std::vector<uint8_t> operand) {
        const ObM740OpInfo* r = ob_m740_op_find(o);
        if (!r) kit8::fail(cpu_, "not in the handler set", o, pc_);
        if (r->mode != mode) kit8::fail(cpu_, "wrong mode for this opcode", o, pc_);
        operand.insert(operand.begin(), o);
        start(operand);
        return *this;
    }
};

// A translated program: the dense table from 0x8100 to the last start.
struct Program {
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    std::vector<ObM740Insn> insns;
    ObM740Program table = {kBase, 0, nullptr};
    int count = 0;
};

// Builds prog from a 64 KB image and its starts. A start of one of the opcodes whose
// translation carries its bytes built in needs a fixed entry with exactly those bytes.
// Refuses, with one line naming the address, a start below 0x8100, one listed twice,
// one whose opcode is not in the handler set, or a built-in one without its entry.
inline bool build(Program* prog, const std::vector<uint8_t>& image, const std::vector<uint16_t>& starts,
                  const std::vector<FixedEntry>& fixed = {}) {
    prog->insns.clear();
    prog->table = ObM740Program{kBase, 0, nullptr};
    prog->count = 0;
    if (image.size() < 0x10000) {
        fprintf(stderr, "[KIT] M740 image of %zu bytes, not 64 KB\n", image.size());
        return false;
    }
    std::map<uint16_t, ObM740Insn> found;
    for (uint16_t a : starts) {
        if (a < kBase) {
            fprintf(stderr, "[KIT] M740 instruction start %04X lies below %04X\n", a, kBase);
            return false;
        }
        ObM740Insn in{};
        for (int i = 0; i < 4; i++) in.bytes[i] = image[(uint16_t)(a + i)];
        const ObM740OpInfo* r = ob_m740_op_find(in.bytes[0]);
        if (!r) {
            fprintf(stderr, "[KIT] no M740 handler for the opcode %02X at %04X\n", in.bytes[0], a);
            return false;
        }
        if (r->single_at) {
            for (const FixedEntry& f : fixed) {
                bool same = f.general == r->fn;
                for (int i = 0; i < r->length; i++) same = same && f.bytes[i] == in.bytes[i];
                if (same) in.fixed = f.fn;
            }
            if (!in.fixed) {
                fprintf(stderr, "[KIT] M740 opcode %02X at %04X needs a handler with its bytes built in\n",
                        in.bytes[0], a);
                return false;
            }
        } else {
            in.fn = r->fn;
        }
        if (!found.emplace(a, in).second) {
            fprintf(stderr, "[KIT] M740 instruction start %04X listed twice\n", a);
            return false;
        }
    }
    if (!found.empty()) {
        prog->insns.resize((size_t)(found.rbegin()->first - kBase + 1));
        for (const auto& [a, in] : found) prog->insns[a - kBase] = in;
    }
    prog->table.count = (uint32_t)prog->insns.size();
    prog->table.insns = prog->insns.data();
    prog->count = (int)found.size();
    return true;
}
// The same from the MCU's 32 KB internal program image, mapped at 0x8000-0xFFFF.
inline bool build_from_rom(Program* prog, const std::vector<uint8_t>& rom, const std::vector<uint16_t>& starts,
                           const std::vector<FixedEntry>& fixed = {}) {
    std::vector<uint8_t> view(0x10000);
    for (size_t i = 0; i < 0x8000 && i < rom.size(); i++) view[0x8000 + i] = rom[i];
    return build(prog, view, starts, fixed);
}
inline bool build(Program* prog, Asm& a, const std::vector<FixedEntry>& fixed = {}) {
    a.finish();
    return build(prog, a.image(), a.starts(), fixed);
}

using Bus = kit8::Bus;

}  // namespace m740kit
