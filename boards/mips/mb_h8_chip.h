// Numbers of the two H8 chips that come from their hardware manuals: vector numbers,
// register bits, register offsets, port layout and reset values.
#pragma once
#include <cstdint>

// ---- Vector numbers (H8/3002 hardware manual, exception vector table) ----
constexpr int MB_H8_3002_IRQ0 = 12;   // IRQ0-IRQ5: 12-17
constexpr int MB_H8_3002_WOVI = 20;
constexpr int MB_H8_3002_IMIA0 = 24;  // channel n: IMIA 24 + 4n, IMIB 25 + 4n, OVI 26 + 4n
constexpr int MB_H8_3002_ERI0 = 52;   // channel n: ERI 52 + 4n, RXI, TXI, TEI
constexpr int MB_H8_3002_ADI = 60;
// ---- Vector numbers (H8/3334 hardware manual, interrupt vector table) ----
constexpr int MB_H8_3334_IRQ0 = 4;  // IRQ0-IRQ7: 4-11
constexpr int MB_H8_3334_OCIA = 16, MB_H8_3334_OCIB = 17, MB_H8_3334_FOVI = 18;
constexpr int MB_H8_3334_CMI0A = 19;  // 8-bit timer n: CMIA 19 + 3n, CMIB 20 + 3n, OVI 21 + 3n
constexpr int MB_H8_3334_ERI0 = 27;   // channel n: ERI 27 + 4n, RXI, TXI, TEI
constexpr int MB_H8_3334_ADI = 35;

// ---- Serial channel: register offsets and bits (both manuals, SCI chapter) ----
enum : uint8_t { MB_SCI_SMR = 0, MB_SCI_BRR = 1, MB_SCI_SCR = 2, MB_SCI_TDR = 3, MB_SCI_SSR = 4, MB_SCI_RDR = 5 };
enum : uint8_t {
    MB_SMR_SYNC = 0x80, MB_SMR_CHR = 0x40, MB_SMR_PE = 0x20, MB_SMR_STOP = 0x08, MB_SMR_CKS = 0x03,
    MB_SCR_TIE = 0x80, MB_SCR_RIE = 0x40, MB_SCR_TE = 0x20, MB_SCR_RE = 0x10, MB_SCR_TEIE = 0x04,
    MB_SCR_CKE1 = 0x02,
    MB_SSR_TDRE = 0x80, MB_SSR_RDRF = 0x40, MB_SSR_ORER = 0x20, MB_SSR_FER = 0x10, MB_SSR_PER = 0x08,
    MB_SSR_TEND = 0x04, MB_SSR_MPB = 0x02,
    MB_SSR_FLAGS = 0xF8,   // cleared by writing 0
    MB_SSR_RESET = 0x84,
};
constexpr uint8_t MB_SCI_BASE_3002[2] = {0xB0, 0xB8};
constexpr uint8_t MB_SCI_BASE_3334[2] = {0xD8, 0x88};

// ---- A/D converter (both manuals) ----
enum : uint8_t {
    MB_AD_ADDRA = 0xE0, MB_AD_ADCSR = 0xE8, MB_AD_ADCR = 0xE9,
    MB_ADCSR_ADF = 0x80, MB_ADCSR_ADIE = 0x40, MB_ADCSR_ADST = 0x20, MB_ADCSR_SCAN = 0x10,
    MB_ADCSR_CKS = 0x08, MB_ADCSR_CH = 0x07, MB_ADCR_TRGE = 0x80,
};
constexpr int MB_AD_STATES_FAST = 134, MB_AD_STATES_SLOW = 266;

// ---- Watchdog (both manuals) ----
enum : uint8_t { MB_WDT_TCSR = 0xA8, MB_WDT_TCNT = 0xA9, MB_WDT_KEY_TCSR = 0xA5, MB_WDT_KEY_TCNT = 0x5A };

// ---- System control and interrupt controller ----
enum : uint8_t {
    // H8/3002
    MB_3002_SYSCR = 0xF2, MB_3002_ISCR = 0xF4, MB_3002_IER = 0xF5, MB_3002_ISR = 0xF6,
    MB_3002_IPRA = 0xF8, MB_3002_IPRB = 0xF9, MB_3002_SYSCR_UE = 0x08, MB_3002_SYSCR_RESET = 0x0B,
    // H8/3334
    MB_3334_STCR = 0xC3, MB_3334_SYSCR = 0xC4, MB_3334_ISCR = 0xC6, MB_3334_IER = 0xC7,
    MB_3334_SYSCR_RESET = 0x09,
};
constexpr int MB_3002_IRQ_PINS = 6, MB_3334_IRQ_PINS = 8;

// ---- I/O ports: direction and data register, bits without a pin (read as 1) ----
struct MbH8PortDef {
    uint8_t port;  // 1-11 (A = 10, B = 11)
    uint8_t ddr;   // 0: input only, no direction register
    uint8_t dr;
    uint8_t fixed_ones;
};
// H8/3002 hardware manual, I/O ports chapter.
constexpr MbH8PortDef MB_PORTS_3002[] = {
    {4, 0xC5, 0xC7, 0x00}, {6, 0xC9, 0xCB, 0x80}, {7, 0x00, 0xCE, 0x00}, {8, 0xCD, 0xCF, 0xE0},
    {9, 0xD0, 0xD2, 0xC0}, {10, 0xD1, 0xD3, 0x00}, {11, 0xD4, 0xD6, 0x00},
};
// H8/3334 hardware manual, I/O ports chapter.
constexpr MbH8PortDef MB_PORTS_3334[] = {
    {1, 0xB0, 0xB2, 0x00}, {2, 0xB1, 0xB3, 0x00}, {3, 0xB4, 0xB6, 0x00}, {4, 0xB5, 0xB7, 0x00},
    {5, 0xB8, 0xBA, 0x00}, {6, 0xB9, 0xBB, 0x00}, {7, 0x00, 0xBE, 0x00}, {8, 0xBD, 0xBF, 0x80},
    {9, 0xC0, 0xC1, 0x00},
};

// IPRA/IPRB bit of an H8/3002 vector (H8/3002 manual, interrupt priority registers):
// register 0 (IPRA) or 1 (IPRB) << 3 | bit; -1 for none.
inline int mb_h8_3002_ipr_bit(int v) {
    if (v == 12) return 7;
    if (v == 13) return 6;
    if (v == 14 || v == 15) return 5;
    if (v == 16 || v == 17) return 4;
    if (v == 20 || v == 21) return 3;
    if (v >= 24 && v <= 27) return 2;
    if (v >= 28 && v <= 31) return 1;
    if (v >= 32 && v <= 35) return 0;
    if (v >= 36 && v <= 39) return 8 | 7;
    if (v >= 40 && v <= 43) return 8 | 6;
    if (v >= 44 && v <= 47) return 8 | 5;
    if (v >= 52 && v <= 55) return 8 | 3;
    if (v >= 56 && v <= 59) return 8 | 2;
    if (v == 60) return 8 | 1;
    return -1;
}

// ---- Timers ----
// H8/3002 integrated timer unit (H8/3002 manual, ITU chapter): TSTR starts channel n by bit
// n; per channel TCR (CCLR bits 6-5: 1 GRA, 2 GRB; TPSC bits 2-0: φ, φ/2, φ/4, φ/8, else an
// external clock), TIER (IMIEA, IMIEB, OVIE = bits 0-2), TSR (IMFA, IMFB, OVF = bits 0-2).
enum : uint8_t {
    MB_ITU_TSTR = 0x60,
    MB_ITU_TCR = 0, MB_ITU_TIER = 2, MB_ITU_TSR = 3, MB_ITU_TCNT = 4, MB_ITU_GRA = 6, MB_ITU_GRB = 8,
};
constexpr uint8_t MB_ITU_BASE[5] = {0x64, 0x6E, 0x78, 0x82, 0x92};
// H8/3334 free-running timer (H8/3334 manual, FRT chapter): TIER (OCIAE 3, OCIBE 2, OVIE 1),
// TCSR (OCFA 3, OCFB 2, OVF 1, CCLRA 0), FRC, OCRA/OCRB behind one address pair (TOCR.OCRS
// bit 4), TCR (CKS bits 1-0: φ/2, φ/8, φ/32, external).
enum : uint8_t {
    MB_FRT_TIER = 0x90, MB_FRT_TCSR = 0x91, MB_FRT_FRCH = 0x92, MB_FRT_FRCL = 0x93, MB_FRT_OCRH = 0x94,
    MB_FRT_OCRL = 0x95, MB_FRT_TCR = 0x96, MB_FRT_TOCR = 0x97, MB_FRT_OCRS = 0x10,
};
// H8/3334 8-bit timers (H8/3334 manual, 8-bit timer chapter): TCR (CMIEB 7, CMIEA 6, OVIE 5,
// CCLR bits 4-3: 1 A, 2 B; CKS bits 2-0: 1-3 = φ/8, φ/64, φ/1024, or φ/2, φ/32, φ/256 with
// STCR.ICKSn), TCSR (CMFB 7, CMFA 6, OVF 5), TCORA, TCORB, TCNT.
enum : uint8_t { MB_TMR_TCR = 0, MB_TMR_TCSR = 1, MB_TMR_TCORA = 2, MB_TMR_TCORB = 3, MB_TMR_TCNT = 4 };
constexpr uint8_t MB_TMR_BASE[2] = {0xC8, 0xD0};
