// The older-board test game's sound and I/O programs, written with the 6809 and M740
// kits so that their ROM bytes and their translations come from one listing. Shared by
// the translated programs of this folder, the ROM generator and the tests.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/kit/m6809_kit.h"
#include "tests/kit/m740_kit.h"

// ---- Sound program (6809, fixed window 0xD000-0xFFFF) ----
// Reset sets S, starts a steady FM note (channel 1, one operator, A4) and a looping Tesmo
// voice on voice ROM 0's 64-sample sine (the setup writes below), programs the Tesmo
// timer period (0x1F8) and enables it (0x1FE), clears its
// two work bytes, unmasks FIRQ and waits in the idle loop at 0xD004, one of the loops the
// sound board fast-forwards. Each timer FIRQ acknowledges the Tesmo (0x1FA), writes its
// count to YM2151 register 0x20, counts and raises a flag; the idle loop sees the flag,
// clears it and copies the count to dual-port RAM byte 0x10.
constexpr uint16_t kToSoundIdle = 0xD004;
constexpr uint16_t kToSoundReset = 0xD020;
constexpr uint16_t kToSoundFirq = 0xD100;
constexpr uint16_t kToSoundStackTop = 0xA000;
constexpr uint16_t kToSoundFlag = 0x8000;   // work RAM
constexpr uint16_t kToSoundCount = 0x8001;  // work RAM
constexpr uint16_t kToSoundDpramCount = 0x7010;  // dual-port RAM byte 0x10 (the I/O program has 0-4)
constexpr uint8_t kToSoundTimerPeriod = 0x20;
constexpr uint8_t kToSoundYmRegister = 0x20;
// YM2151 register pairs of the FM note: channel 1 on both outputs with CON 7, KC 0x4A,
// M1 with MUL 1, AR 31 (D1R 0 holds it), key on.
constexpr uint8_t kToSoundFm[5][2] = {{0x21, 0xC7}, {0x29, 0x4A}, {0x41, 0x01}, {0x81, 0x1F}, {0x08, 0x09}};
constexpr uint16_t kToSoundVoiceEnd = 64;  // the sine's length
// Bus writes to 0x4000-0x7FFF before the timer's: two per FM pair, seven for the voice.
constexpr int kToSoundSetupWrites = 2 * 5 + 7;

// idle_extra: instructions put at the top of the idle loop (tests vary the loop with it).
inline void testgame_older_sound_listing(m6809kit::Asm& a, void (*idle_extra)(m6809kit::Asm&) = nullptr) {
    namespace op = m6809kit::op;
    using namespace m6809kit::idx;
    a.org(kToSoundIdle).label("idle");
    if (idle_extra) idle_extra(a);
    a.ext(op::LDA_EXT, kToSoundFlag).rel(op::BEQ, "idle");
    a.ext(op::CLR_EXT, kToSoundFlag);
    a.ext(op::LDA_EXT, kToSoundCount).ext(op::STA_EXT, kToSoundDpramCount);
    a.rel(op::BRA, "idle");

    a.org(kToSoundReset);
    a.imm16(op::LDS_IMM, kToSoundStackTop);
    for (const auto& r : kToSoundFm) a.imm16(op::LDD_IMM, (uint16_t)(r[0] << 8 | r[1])).ext(op::STD_EXT, 0x4000);
    a.imm16(op::LDD_IMM, 0x6060).ext(op::STD_EXT, 0x5000);  // voice 0: volumes B and A
    a.imm16(op::LDD_IMM, 0x8000).ext(op::STD_EXT, 0x5002);  // one sample a step
    a.imm16(op::LDD_IMM, kToSoundVoiceEnd).ext(op::STD_EXT, 0x5008);
    a.imm8(op::LDA_IMM, 0x90).ext(op::STA_EXT, 0x5005);     // key on, loop
    a.imm8(op::LDA_IMM, kToSoundTimerPeriod).ext(op::STA_EXT, 0x51F8);
    a.imm8(op::LDA_IMM, 0x01).ext(op::STA_EXT, 0x51FE);
    a.imm16(op::LDX_IMM, kToSoundFlag).idx(op::CLR_IDX, inc1(m6809kit::X)).idx(op::CLR_IDX, zero(m6809kit::X));
    a.imm8(op::ANDCC_IMM, 0xBF);  // FIRQ on
    a.ext(op::JMP_EXT, "idle");

    a.org(kToSoundFirq);
    a.reg(op::PSHS, 0x12);                         // A, X
    a.ext(op::CLR_EXT, 0x51FA);                    // acknowledge, next period
    a.imm16(op::LDX_IMM, 0x4000);
    a.imm8(op::LDA_IMM, kToSoundYmRegister).idx(op::STA_IDX, zero(m6809kit::X));
    a.ext(op::LDA_EXT, kToSoundCount).idx(op::STA_IDX, off5(m6809kit::X, 1));
    a.ext(op::INC_EXT, kToSoundCount);
    a.imm8(op::LDA_IMM, 0x01).ext(op::STA_EXT, kToSoundFlag);
    a.reg(op::PULS, 0x12);
    a.inh(op::RTI);

    a.word(0xFFF6, kToSoundFirq);
    a.word(0xFFFE, kToSoundReset);
    a.finish();
}

// The 64 KB view of the sound program; the ROM's fixed bank holds 0xC000-0xFFFF of it.
inline std::vector<uint8_t> testgame_older_sound_image() {
    m6809kit::Asm a;
    testgame_older_sound_listing(a);
    return a.image();
}

inline bool testgame_older_build_sound(m6809kit::Program* prog) {
    m6809kit::Asm a;
    testgame_older_sound_listing(a);
    return m6809kit::build(prog, a);
}

// ---- I/O program (M740, 0x8100-0x8861 of the Drixo's internal ROM) ----
// Reset clears T, sets the stack, enables the vblank interrupt (0xFE bit 2) and waits. The vblank
// handler acknowledges it by reading 0x6000, copies port 0xD6, port 0xDA, A/D channel 0
// (started through 0xE3, read at 0xE2), input byte 12 and a frame count to the dual-port
// RAM from 0x5000. Its CMP zp,X at 0x82E1 makes the 740's extra zero-page read at 0xE2.
constexpr uint16_t kToIoReset = 0x8100;
constexpr uint16_t kToIoVblank = 0x8200;
constexpr uint16_t kToIoCompare = 0x82E1;
constexpr uint8_t kToIoCount = 0x60;

inline void testgame_older_io_listing(m740kit::Asm& a) {
    namespace op = m740kit::op;
    a.org(kToIoReset);
    a.imp(op::CLT);  // reset leaves status bit 5 set, which the first RTI would turn into T mode
    a.imm(op::LDX_IMM, 0xFF).imp(op::TXS);
    a.ldm(0x04, 0xFE);  // vblank interrupt on
    a.ldm(0x00, kToIoCount);
    a.imp(op::CLI);
    a.label("idle").abs(op::JMP_ABS, "idle");

    a.org(kToIoVblank);
    a.imp(op::PHA);
    a.abs(op::LDA_ABS, 0x6000);                              // acknowledge
    a.zp(op::LDA_ZP, 0xD6).abs(op::STA_ABS, 0x5000);        // coins and service
    a.zp(op::LDA_ZP, 0xDA).abs(op::STA_ABS, 0x5001);        // switches
    a.imm(op::LDA_IMM, 0x00).zp(op::STA_ZP, 0xE3);          // A/D channel 0
    a.zp(op::LDA_ZP, 0xE2).abs(op::STA_ABS, 0x5002);
    a.imm(op::LDA_IMM, 0x00).abs(op::ORA_ABS, 0x3000).abs(op::STA_ABS, 0x5003);  // input byte 12
    a.abs(op::JMP_ABS, kToIoCompare);
    a.org(kToIoCompare);
    a.zpx(op::CMP_ZPX, 0x40);
    a.zp(op::INC_ZP, kToIoCount).zp(op::LDA_ZP, kToIoCount).abs(op::STA_ABS, 0x5004);
    a.imp(op::PLA).imp(op::RTI);

    a.vector(0xFFF8, kToIoVblank);
    a.vector(0xFFFE, kToIoReset);
    a.finish();
}

// ORA abs is one of the opcodes whose translation carries its bytes built in.
inline std::vector<m740kit::FixedEntry> testgame_older_io_fixed() {
    return {m740kit::fixed_entry<ob_m740_op_ora_abs, 0x0D, 0x00, 0x30>()};
}

inline std::vector<uint8_t> testgame_older_io_image() {
    m740kit::Asm a;
    testgame_older_io_listing(a);
    return a.image();
}

inline bool testgame_older_build_io(m740kit::Program* prog) {
    m740kit::Asm a;
    testgame_older_io_listing(a);
    return m740kit::build(prog, a, testgame_older_io_fixed());
}
