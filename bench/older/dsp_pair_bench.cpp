// The DSP pair: one C25 step through the older board's bus, a board frame's 200 runs of
// 834 master cycles on a data-polling loop (fast-forwarded) and on a port-polling loop
// (stepped) as real-time factors, and a transfer walk over 1000 object references.
#include <benchmark/benchmark.h>

#include <string>

#include "boards/older/dsp_pair.h"
#include "tests/older/dsp_fixture.h"
#include "tests/platform/temp_dir.h"

namespace {

TempDir* g_dir;

void init_pair(const C25KitProgram* m, const C25KitProgram* s) {
    if (!g_dir) {
        g_dir = new TempDir();
        write_file(*g_dir / "drava", std::string(8192, '\0'));
        for (const char* p : {"p0", "p1", "p2", "p3", "p4", "p5"}) write_file(*g_dir / p, std::string(0x80000, '\0'));
    }
    static const char* const kPoint[6] = {"p0", "p1", "p2", "p3", "p4", "p5"};
    ob_dsp_set_rom_files("drava", kPoint);
    ob_dsp_init(g_dir->path.c_str());
    dsp_fixture_set(0, m);
    dsp_fixture_set(1, s);
    m->load(ob_dsp.master.prog);
    s->load(ob_dsp.slave.prog);
    ob_dsp_reset(0);
    ob_dsp.master.intm = 1;
    ob_dsp.slave.intm = 1;
}

C25KitProgram program(std::vector<C25KitInsn> l) {
    C25KitProgram p;
    p.build(l.data(), l.size());
    return p;
}

// Master: LAC from DSP RAM (page 0x100), BNZ out, B back: the wait for the 68K's go word.
const C25KitProgram& data_poll() {
    static const C25KitProgram p = program({
        {0, c25op::ldpk(0x100), 0, 1, c25fx::ldpk},
        {1, c25op::lac(0x10), 0, 1, c25fx::lac},
        {2, c25op::kBnz, 0, 2, c25fx::bnz},
        {4, c25op::kB, 1, 2, c25fx::b},
    });
    return p;
}
// Slave: IN from port 2, LAC, BNZ out, B back: the wait for the next FIFO word.
const C25KitProgram& port_poll() {
    static const C25KitProgram p = program({
        {0, c25op::in(0x60, 2), 0, 1, c25fx::in},
        {1, c25op::lac(0x60), 0, 1, c25fx::lac},
        {2, c25op::kBnz, 0, 2, c25fx::bnz},
        {4, c25op::kB, 0, 2, c25fx::b},
    });
    return p;
}

void BM_C25StepOlderBus(benchmark::State& st) {
    init_pair(&data_poll(), &port_poll());
    for (auto _ : st) benchmark::DoNotOptimize(c25_step(&ob_dsp.master));
    st.SetItemsProcessed((int64_t)st.iterations());
}
BENCHMARK(BM_C25StepOlderBus);

// One board frame of DSP time (1/60 s): the real-time factor is the frames per second / 60.
void frame_of_runs(benchmark::State& st, const C25KitProgram& master, const C25KitProgram& slave) {
    init_pair(&master, &slave);
    for (auto _ : st)
        for (int i = 0; i < 200; i++) benchmark::DoNotOptimize(ob_dsp_run(834));
    st.counters["rt_factor"] = benchmark::Counter((double)st.iterations() / 60.0, benchmark::Counter::kIsRate);
}
void BM_DspFrameDataPollSkipped(benchmark::State& st) { frame_of_runs(st, data_poll(), data_poll()); }
void BM_DspFramePortPollStepped(benchmark::State& st) { frame_of_runs(st, port_poll(), port_poll()); }
BENCHMARK(BM_DspFrameDataPollSkipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DspFramePortPollStepped)->Unit(benchmark::kMillisecond);

void BM_TransferWalk1000Objects(benchmark::State& st) {
    init_pair(&data_poll(), &port_poll());
    // Every object's list holds one packet of 3 point words.
    ob_dsp.point_rom[0x100] = 0x200;
    ob_dsp.point_rom[0x200] = 0x300;
    ob_dsp.point_rom[0x201] = 0xFFFFFF;
    ob_dsp.point_rom[0x300] = 3;
    uint16_t* R = ob_dsp.dsp_ram;
    uint32_t at = 0x100;
    R[at++] = 0;  // the data packet of the port-2 walk
    for (int i = 0; i < 1000; i++) {
        R[at++] = 0x100;
        R[at++] = 1;
        R[at++] = (uint16_t)i;
    }
    R[at] = 0xFFFF;
    R[at + 1] = (uint16_t)(0x8000 | at);
    for (auto _ : st) {
        ob_dsp.fifo_count = ob_dsp.fifo_read = 0;
        ob_dsp.head = 0x8100;
        ob_idc_transfer(true);
        benchmark::DoNotOptimize(ob_dsp.fifo_count);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * 1000);
}
BENCHMARK(BM_TransferWalk1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace
