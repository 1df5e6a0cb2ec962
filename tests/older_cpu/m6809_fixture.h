// A 6809 on the kit's recording bus, running one-instruction programs built with the kit
// through the step and the page dispatch (this test binary's ob_snd_prog_dispatch runs
// whatever program the fixture installed).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "tests/kit/m6809_kit.h"

extern const ObM6809Program* g_m6809_program;

struct M6809Cpu {
    m6809kit::Bus bus;
    ObM6809State s{};
    m6809kit::Program prog;
    M6809Cpu() {
        bus.attach(&s);
        s.pending_entry = -1;
        g_m6809_program = &prog.table;
    }
    ~M6809Cpu() { g_m6809_program = nullptr; }
    // Translates the bytes as one instruction start at `at`, sets pc there, runs one step.
    int run(const std::vector<uint8_t>& bytes, uint16_t at = 0xD000) {
        load(bytes, at);
        s.pc = at;
        bus.trace.clear();
        return ob_m6809_step(&s);
    }
    void load(const std::vector<uint8_t>& bytes, uint16_t at) {
        std::vector<uint8_t> image(0x10000);
        for (size_t i = 0; i < bytes.size(); i++) image[(uint16_t)(at + i)] = bytes[i];
        EXPECT_TRUE(m6809kit::build(&prog, image, {at}));
        g_m6809_program = &prog.table;
    }
    uint16_t d() const { return (uint16_t)(s.a << 8 | s.b); }
};
